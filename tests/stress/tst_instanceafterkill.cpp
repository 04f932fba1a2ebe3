// The single-instance guard after a kill: an instance killed with SIGKILL leaves its lock behind,
// and the next start still comes up and holds the guard; a start beside it does not.
#include "support/TestSupport.h"

#include "app/SingleInstance.h"
#include "store/Database.h"

#include <QFile>
#include <QProcess>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The process that holds the guard's lock, or 0 when no live process does. Read without taking the
// lock, so that looking does not change what is looked at.
qint64 holder(const QString &lockPath)
{
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host, app;
    if (!lock.getLockInfo(&pid, &host, &app) || ::kill(pid_t(pid), 0) != 0)
        return 0;
    return pid;
}

} // namespace

class TestInstanceAfterKill : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir appFolder;
    QString program;
    QString lockPath;

    void start(QProcess &process)
    {
        process.setProgram(program);
        process.setWorkingDirectory(appFolder.path());
        process.start();
        QVERIFY(process.waitForStarted());
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        // The application beside a data folder of its own, so that it never looks for one elsewhere.
        const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/../../../qinglange-backup");
        if (!QFile::exists(built))
            QSKIP("the application is not built");
        program = appFolder.path() + QStringLiteral("/qinglange-backup");
        QVERIFY(QFile::copy(built, program));
        const QString here = QDir::currentPath();
        QDir::setCurrent(appFolder.path());
        ensureMainDatabase();
        QDir::setCurrent(here);
        QVERIFY(QFile::exists(appFolder.path() + QStringLiteral("/data/main.db")));
        lockPath = singleInstanceLockPath();
        QFile::remove(lockPath);
    }

    void nextStartAfterKillWorks()
    {
        QProcess first;
        start(first);
        QTRY_COMPARE_WITH_TIMEOUT(holder(lockPath), first.processId(), 20000);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        QVERIFY(QFile::exists(lockPath)); // the lock outlived its owner
        QCOMPARE(holder(lockPath), 0);

        QProcess next;
        start(next);
        QTRY_COMPARE_WITH_TIMEOUT(holder(lockPath), next.processId(), 20000);
        QCOMPARE(next.state(), QProcess::Running);

        // A start beside the running one does not take the guard over.
        QProcess beside;
        start(beside);
        QTest::qWait(3000);
        QCOMPARE(holder(lockPath), next.processId());
        beside.kill();
        beside.waitForFinished();
        QCOMPARE(next.state(), QProcess::Running);
        QCOMPARE(holder(lockPath), next.processId());

        next.kill();
        next.waitForFinished();
    }

    void cleanupTestCase()
    {
        if (!lockPath.isEmpty())
            QFile::remove(lockPath);
    }
};

QTEST_MAIN(TestInstanceAfterKill)
#include "tst_instanceafterkill.moc"
