// The single-instance guard after a kill: an instance killed with SIGKILL leaves its segment
// behind, and the next start still comes up and holds the guard; a start beside it does not.
#include "support/TestSupport.h"

#include "app/SingleInstance.h"
#include "store/Database.h"

#include <QFile>
#include <QProcess>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Processes attached to the guard's System V segment; -1 when there is no segment. Read without
// attaching, so that looking does not change what is looked at.
int attachedProcesses(const QString &nativeKey)
{
    if (!QFile::exists(nativeKey))
        return -1;
    const int id = shmget(ftok(QFile::encodeName(nativeKey).constData(), 'Q'), 0, 0);
    shmid_ds status {};
    if (id < 0 || shmctl(id, IPC_STAT, &status) != 0)
        return -1;
    return int(status.shm_nattch);
}

void removeSegment(const QString &nativeKey)
{
    const int id = shmget(ftok(QFile::encodeName(nativeKey).constData(), 'Q'), 0, 0);
    if (id >= 0)
        shmctl(id, IPC_RMID, nullptr);
}

} // namespace

class TestInstanceAfterKill : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir appFolder;
    QString program;
    QString nativeKey;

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
        nativeKey = QSharedMemory(QString::fromLatin1(singleInstanceKey)).nativeKey();
        removeSegment(nativeKey);
    }

    void nextStartAfterKillWorks()
    {
        QProcess first;
        start(first);
        QTRY_COMPARE_WITH_TIMEOUT(attachedProcesses(nativeKey), 1, 20000);
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        QCOMPARE(attachedProcesses(nativeKey), 0); // the segment outlived its owner

        QProcess next;
        start(next);
        QTRY_COMPARE_WITH_TIMEOUT(attachedProcesses(nativeKey), 1, 20000);
        QCOMPARE(next.state(), QProcess::Running);

        // A start beside the running one does not take the guard over.
        QProcess beside;
        start(beside);
        QTest::qWait(3000);
        QCOMPARE(attachedProcesses(nativeKey), 1);
        beside.kill();
        beside.waitForFinished();
        QCOMPARE(next.state(), QProcess::Running);
        QCOMPARE(attachedProcesses(nativeKey), 1);

        next.kill();
        next.waitForFinished();
    }

    void cleanupTestCase()
    {
        if (!nativeKey.isEmpty())
            removeSegment(nativeKey);
    }
};

QTEST_MAIN(TestInstanceAfterKill)
#include "tst_instanceafterkill.moc"
