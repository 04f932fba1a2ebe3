#include "TestSupport.h"

#include "store/Database.h"
#include "store/SqlCipherDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTimer>

#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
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

SharedTempDir::SharedTempDir()
{
    QByteArray name = "/tmp/qinglan-test-XXXXXX";
    if (::mkdtemp(name.data()) && ::chmod(name.constData(), 0755) == 0)
        folder = QString::fromLocal8Bit(name);
}

SharedTempDir::~SharedTempDir()
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

QString copyOfProgram(const SharedTempDir &dir, const QString &program)
{
    const QString original = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    const QString copy = dir.filePath(QFileInfo(original).fileName());
    if (!QFile::copy(original, copy)
        || !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                            | QFileDevice::ExeGroup))
        return QString();
    return copy;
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

static void reachAccessible(QAccessibleInterface *node, QSet<QObject *> &reached, int depth)
{
    if (!node || depth > 64)
        return;
    if (node->object())
        reached.insert(node->object());
    for (int i = 0; i < node->childCount(); ++i)
        reachAccessible(node->child(i), reached, depth + 1);
}

static bool isControl(QWidget *w)
{
    // An item view's own parts (its corner button, its headers) belong to the view.
    if (qobject_cast<QAbstractItemView *>(w->parentWidget()))
        return false;
    if (qobject_cast<QLineEdit *>(w))
        return !qobject_cast<QAbstractSpinBox *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget());
    if (auto *group = qobject_cast<QGroupBox *>(w))
        return group->isCheckable();
    return qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w)
        || qobject_cast<QAbstractItemView *>(w);
}

static bool insideCell(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p && p->parentWidget(); p = p->parentWidget()) {
        auto *view = qobject_cast<QAbstractItemView *>(p->parentWidget());
        if (view && p == view->viewport())
            return true;
    }
    return false;
}

QStringList accessibilityFaults(QWidget *window, int *checked)
{
    QSet<QObject *> reached;
    reachAccessible(QAccessible::queryAccessibleInterface(window), reached, 0);
    QStringList faults;
    QHash<QString, QString> owners;
    int count = 0;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (!isControl(w) || !w->isVisibleTo(window))
            continue;
        ++count;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w);
        const QString name = node ? node->text(QAccessible::Name).trimmed() : QString();
        const QString label = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
            + (w->objectName().isEmpty() ? QStringLiteral("(no object name)") : w->objectName());
        if (name.isEmpty()) {
            faults << label + QStringLiteral(": no accessible name");
            continue;
        }
        if (insideCell(w))
            continue;
        if (!reached.contains(w))
            faults << label + QStringLiteral(" \"") + name + QStringLiteral("\": not reached from the window");
        if (owners.contains(name))
            faults << label + QStringLiteral(": the name \"") + name + QStringLiteral("\" of ") + owners.value(name);
        owners.insert(name, label);
    }
    if (checked)
        *checked = count;
    return faults;
}

TestMount TestMount::tmpfs(const QString &dir, const QByteArray &size)
{
    QDir().mkpath(dir);
    const QByteArray target = QFile::encodeName(dir);
    const QByteArray options = "size=" + size;
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0)
        return TestMount(QString());
    return TestMount(dir);
}

TestMount TestMount::readOnly(const QString &dir)
{
    QDir().mkpath(dir);
    const QByteArray target = QFile::encodeName(dir);
    if (::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
        return TestMount(QString());
    if (::mount(nullptr, target.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(target.constData(), MNT_DETACH);
        return TestMount(QString());
    }
    return TestMount(dir);
}

TestMount::~TestMount()
{
    if (!path.isEmpty())
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}
