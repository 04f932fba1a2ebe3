// The run owner on real workers: what it tells and in which order, the task's lock it holds during a
// pass and lets go while an automatic run rests, the next pass that waits while someone else holds the
// task, the times and the history it keeps of passes and restores.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/Restore.h"
#include "engine/RestorePoints.h"
#include "engine/TaskRun.h"
#include "engine/TaskSetup.h"
#include "store/Database.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

const int passWaitMs = 60000;

int storedLastTime(int id)
{
    return queryOne(QStringLiteral("select lastTime from task where id = ?"), kMainDatabase, {id})
        .value(QStringLiteral("lastTime"))
        .toInt();
}

// The kinds of the task's history, newest first.
QStringList historyKinds(int id)
{
    QStringList kinds;
    const DatabaseHandle history(taskDatabaseName(id), QStringLiteral("check"));
    for (const auto &pass : loadPassReports(history.connection()))
        kinds << kindKey(pass.second.kind);
    return kinds;
}

} // namespace

class TestTaskRun : public QObject
{
    Q_OBJECT

    MockClock clock; // files age and automatic intervals pass by moving it
    QTemporaryDir tmp;
    TaskRecord task;
    QStringList told; // what the run told, in order

    void listen(TaskRun &run)
    {
        connect(&run, &TaskRun::stepReached, this, [this](int, RunStep s) { told << stepKeyword(s); });
        connect(&run, &TaskRun::passReported, this,
                [this](int, const PassReport &r) { told << QStringLiteral("report ") + outcomeKey(r.outcome); });
        connect(&run, &TaskRun::passEnded, this, [this](int id, int t, bool automatic) {
            QCOMPARE(storedLastTime(id), t);
            // The lock is let go before the listeners hear of the pass's end.
            QVERIFY(!taskLockHeld(id));
            told << (automatic ? QStringLiteral("rests") : QStringLiteral("ended"));
        });
        connect(&run, &TaskRun::runEnded, this, [this](int id, bool, int) {
            QVERIFY(!taskLockHeld(id));
            told << QStringLiteral("run ended");
        });
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(tmp.isValid());
    }

    void init()
    {
        freshAppFolder();
        QVERIFY(openDatabase(kMainDatabase).isOpen());
        told.clear();
        task = TaskRecord();
        task.targetPath = tmp.filePath(QStringLiteral("src"));
        task.savePath = tmp.filePath(QStringLiteral("copy"));
        writeFile(task.targetPath + QStringLiteral("/a.txt"), "alpha");
        writeFile(task.targetPath + QStringLiteral("/sub/b.txt"), "beta");
        task.id = createTask(task);
        QVERIFY(task.id > 0);
        clock.letFilesAge();
    }

    // One manual pass: the steps, the report, the end with its stored time, the run's end; the lock
    // is held while the pass runs and free afterwards.
    void manualPass()
    {
        TaskRun run(task.id);
        listen(run);
        bool heldDuring = false;
        connect(&run, &TaskRun::stepReached, this, [&](int, RunStep s) {
            if (s == RunStep::Copying)
                heldDuring = taskLockHeld(task.id);
        });
        QSignalSpy ended(&run, &TaskRun::runEnded);
        QVERIFY(run.start(task, false));
        QVERIFY(ended.wait(passWaitMs));
        QCOMPARE(told, (QStringList{"first_bak", "computing", "in_backup", "report ok", "ended", "run ended"}));
        QVERIFY(heldDuring);
        QCOMPARE(run.passResult().count, 3);
        QCOMPARE(historyKinds(task.id), QStringList{"full"});
        QVERIFY(!run.start(task, false));
    }

    // A task someone else holds is not started; who holds it is told.
    void refusedWhileHeldElsewhere()
    {
        TaskLock other(task.id);
        QVERIFY(other.tryLock());
        TaskRun run(task.id);
        QVERIFY(!run.start(task, false));
        QVERIFY(run.inUseElsewhere());
        QCOMPARE(run.holder().pid, qint64(::getpid()));
        QVERIFY(!run.isRunning());
        other.unlock();
        QVERIFY(run.claim());
        QVERIFY(taskLockHeld(task.id));
        run.release();
        QVERIFY(!taskLockHeld(task.id));
    }

    // An automatic run rests without the lock; a pass that comes due while someone else holds the
    // task waits for it, then runs on the record as backed up (it compares); a stop while it rests
    // ends the run with the time stored.
    void automaticRunRestsWithoutTheLock()
    {
        task.setting.autoBak.hour = 1;
        task.setting.autoBak.minute = 0;
        task.setting.autoBak.second = 0;
        // As the window starts an automatic run: differential.
        task.fullScan = false;
        task.diffScan = true;
        TaskRun run(task.id);
        listen(run);
        QSignalSpy rests(&run, &TaskRun::passEnded);
        QVERIFY(run.start(task, true));
        QVERIFY(rests.wait(passWaitMs));
        QVERIFY(run.isRunning());
        QCOMPARE(told, (QStringList{"auto_running", "first_bak", "computing", "in_backup", "report ok", "rests"}));

        // Someone else takes the task; the hour passes; nothing runs until the task is free again.
        told.clear();
        TaskLock other(task.id);
        QVERIFY(other.tryLock());
        writeFile(task.targetPath + QStringLiteral("/c.txt"), "gamma");
        clock.advance(3600 * 1000 + 3000);
        QTest::qWait(300);
        QVERIFY(told.isEmpty());
        other.unlock();
        QVERIFY(rests.wait(passWaitMs));
        QCOMPARE(told, (QStringList{"computing", "in_backup", "report ok", "rests"}));
        QCOMPARE(run.passResult().count, 1);

        told.clear();
        run.stop();
        QCOMPARE(told, QStringList{"run ended"});
        QVERIFY(!run.isRunning());
        QCOMPARE(historyKinds(task.id), (QStringList{"automatic", "automatic"}));
    }

    // A restore under the run's claim goes into the history as a restore, and lets the lock go.
    void restoreKeepsItsHistory()
    {
        TaskRun pass(task.id);
        QSignalSpy ended(&pass, &TaskRun::runEnded);
        QVERIFY(pass.start(task, false));
        QVERIFY(ended.wait(passWaitMs));
        QVERIFY(QFile::remove(task.targetPath + QStringLiteral("/a.txt")));

        QList<RestorePoint> points;
        loadRestorePoints(task, kMainDatabase, points);
        QVERIFY(!points.isEmpty());
        RestoreRequest request;
        request.point = points.first();
        request.items = {QStringLiteral("a.txt")};
        request.target = task.targetPath;
        request.keptRoots = {task.savePath};
        const std::atomic<bool> stop{false};
        TaskRun run(task.id);
        QVERIFY(run.claim());
        QVERIFY(taskLockHeld(task.id));
        bool kept = false;
        const PassReport report = run.restore(planRestore(request, stop), stop, {}, &kept);
        QVERIFY(kept);
        QCOMPARE(report.outcome, Outcome::Success);
        QCOMPARE(report.newItems, 1);
        QVERIFY(!taskLockHeld(task.id));
        QCOMPARE(historyKinds(task.id), (QStringList{"restore", "full"}));
    }
};

QTEST_GUILESS_MAIN(TestTaskRun)
#include "tst_taskrun.moc"
