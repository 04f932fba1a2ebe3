// The per-task lock between holders in this process and in others, and after a holder was killed.
#include "engine/TaskLock.h"
#include "support/LockHolder.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

class TestTaskLock : public QObject
{
    Q_OBJECT

    // A child process of this executable holding the lock of taskId; empty output when it failed.
    QByteArray startHolder(QProcess &child, int taskId)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldTaskVariable), QString::number(taskId));
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.start();
        if (!child.waitForReadyRead(10000))
            return QByteArray();
        return child.readLine().trimmed();
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
    }

    // In one process: the first holder keeps out every other one of the same task, not those of
    // other tasks, and the lock is free again once let go or destroyed.
    void oneHolderInThisProcess()
    {
        TaskLock first(1);
        QVERIFY(first.tryLock());
        QVERIFY(!first.tryLock());
        {
            TaskLock second(1);
            QVERIFY(!second.tryLock());
            QVERIFY(second.heldElsewhere());
            TaskLock other(2);
            QVERIFY(other.tryLock());
        }
        QVERIFY(taskLockHeld(1));
        QVERIFY(!taskLockHeld(2));
        first.unlock();
        QVERIFY(!taskLockHeld(1));
        {
            TaskLock again(1);
            QVERIFY(again.tryLock());
        }
        QVERIFY(!taskLockHeld(1));
    }

    // Another process: its lock keeps this one out and names the holder; killed, it leaves the lock
    // free for the next one.
    void holderInAnotherProcess()
    {
        QProcess child;
        QCOMPARE(startHolder(child, 7), QByteArray("held"));
        TaskLock mine(7);
        QVERIFY(!mine.tryLock());
        QVERIFY(mine.heldElsewhere());
        TaskLockHolder holder;
        QVERIFY(taskLockHeld(7, &holder));
        QCOMPARE(holder.pid, child.processId());
        QVERIFY(!isCommandLineTool(holder.program));

        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(!taskLockHeld(7));
        QVERIFY(mine.tryLock());

        // And the other way round: what this process holds keeps the child out.
        QProcess refused;
        QCOMPARE(startHolder(refused, 7), QByteArray("refused"));
        refused.closeWriteChannel();
        QVERIFY(refused.waitForFinished(10000));
    }

    // Without a data folder no lock file can be made: that is no holder.
    void noDataFolder()
    {
        const QString here = QDir::currentPath();
        QTemporaryDir empty;
        QVERIFY(QDir::setCurrent(empty.path()));
        TaskLock lock(3);
        QVERIFY(!lock.tryLock());
        QVERIFY(!lock.heldElsewhere());
        QVERIFY(!taskLockHeld(3));
        QDir::setCurrent(here);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kHoldTaskVariable)) {
        QCoreApplication app(argc, argv);
        return holdTaskLock();
    }
    QCoreApplication app(argc, argv);
    TestTaskLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tasklock.moc"
