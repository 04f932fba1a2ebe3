#include "TestSupport.h"

#include "store/Database.h"
#include "store/SqlCipherDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

void initTestEnvironment()
{
    QStandardPaths::setTestModeEnabled(true);
    registerSqlCipherDriver();
}

QString freshAppFolder()
{
    if (QSqlDatabase::contains(QStringLiteral("main")))
        closeDatabase(QStringLiteral("main"));
    const QString dir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(dir);
    QDir(dir + QStringLiteral("/data")).removeRecursively();
    ensureMainDatabase();
    return dir;
}

QString writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return path;
}

bool backdate(const QString &path, int seconds)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - seconds;
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

void onNextModal(const std::function<void(QWidget *)> &action, int timeoutMs)
{
    auto *timer = new QTimer;
    auto deadline = QDeadlineTimer(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, deadline]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && !deadline.hasExpired())
            return;
        timer->stop();
        timer->deleteLater();
        if (modal)
            action(modal);
    });
    timer->start(20);
}

void answerNextMessage(const QString &buttonText, QString *seen)
{
    onNextModal([buttonText, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        if (seen)
            *seen = box->text();
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        }
    });
}

ProgramRun runProgram(const QString &program, const QStringList &args, const QByteArray &input, int timeoutMs)
{
    ProgramRun run;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) {
        run.error = QStringLiteral("the program '%1' could not be started (%2); scripts/setup.sh installs it")
                        .arg(program, p.errorString());
        return run;
    }
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        run.error = QStringLiteral("the program '%1' did not end within %2 ms").arg(program).arg(timeoutMs);
        return run;
    }
    run.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    run.ended = p.exitStatus() == QProcess::NormalExit;
    run.exitCode = run.ended ? p.exitCode() : -1;
    run.ok = run.exitCode == 0;
    if (!run.ok)
        run.error = QStringLiteral("the program '%1' failed (exit %2): %3").arg(program).arg(run.exitCode).arg(run.output);
    return run;
}
