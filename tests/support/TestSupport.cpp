#include "TestSupport.h"

#include "store/Database.h"
#include "store/SqlCipherDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTimer>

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
