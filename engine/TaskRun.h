#pragma once
#include "engine/PassLog.h"
#include "engine/PassReport.h"
#include "engine/PassResult.h"
#include "engine/TaskLock.h"
#include "engine/WorkerBackup.h"
#include "store/TaskRecord.h"

#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>
#include <atomic>
#include <memory>

struct RestorePlan;
struct VerifyOutcome;
struct VerifyRequest;

// Where a pass of a run is, as the run's owner tells its listeners; each is one status keyword of
// the worker (engine/StatusKeywords.h).
enum class RunStep {
    AutoRunBegins,  // "auto_running": an automatic run begins
    FirstSnapshot,  // "first_bak": the first snapshot is being built
    FillingDigests, // "update_md5": the digests of a switch to MD5 are filled
    SnapshotUndone, // "recover": a first snapshot or a filling was undone after a stop
    Comparing,      // "computing": the comparison begins
    Copying,        // "in_backup": the pass's summary is published, copying begins
};
Q_DECLARE_METATYPE(RunStep)

// The status keyword of a step.
QString stepKeyword(RunStep step);

// The owner of one run of a task in this process: one pass (manual), passes an interval apart or at
// times of day (automatic, engine/AutoTiming), or a restore. It holds the task's lock
// (engine/TaskLock) for each pass and each restore and lets it go while an automatic run rests, so that the command-line tool, or a restore,
// gets through between passes; the next pass waits until the task is free again. It keeps every
// pass and restore in the task's history, stores the time of every pass in table task (through the
// connection "main" of the thread it lives in), hands an automatic run the record as backed up once
// its first pass ended, and tells its listeners, in the thread it lives in and in the order things
// happened. The window's TaskRunner, the command-line tool and bench/passrun each run passes
// through one of these.
class TaskRun : public QObject, private PassHost
{
    Q_OBJECT

public:
    explicit TaskRun(int taskId, QObject *parent = nullptr);
    // Stops a run still going and waits for its thread.
    ~TaskRun() override;

    int taskId() const { return id; }

    // Takes the task's lock, waiting at most waitMs for a holder to let go; true when this run holds
    // it already. False when someone else holds it (inUseElsewhere, holder) or it cannot be made.
    bool claim(int waitMs = 0);
    // After a claim that failed: true when someone else holds the lock (not: it cannot be made).
    bool inUseElsewhere() const;
    // Who holds the lock, as its file tells, after a claim that failed for that.
    TaskLockHolder holder() const;
    // Lets go of the lock of a claim that no pass or restore followed.
    void release();

    // One pass (automatic: false) or an automatic run on a copy of the task's record, claiming the
    // lock first when it is not held. False, with nothing started, when someone else holds the lock
    // or this run was started before; a lock that cannot be made at all keeps no one out.
    // progressReports: whether progressed is sent.
    bool start(const TaskRecord &record, bool automatic, bool progressReports = true);
    void requestStop();
    // Stops the run and blocks until its thread has ended; its last reports have been told by then.
    void stop();
    bool isRunning() const;
    bool isAutomatic() const { return automatic; }
    // The summary of the latest comparison, and its uncapped totals (published as copying begins).
    PassResult passResult() const;
    PassTotals passTotals() const;
    // The run's worker, for a listener that must hear its reports on the worker's own thread.
    WorkerBackup *worker() { return &backup; }

    // A restore of plan on the calling thread, under the lock of a claim that succeeded: the result
    // is kept in the task's history, then the lock let go. A restore that could not be written into
    // the history is done all the same (historyKept tells).
    PassReport restore(const RestorePlan &plan, const std::atomic<bool> &stop, PassLog::ProgressSink sink = {},
                       bool *historyKept = nullptr);
    // A verify of the task's copy (engine/Verify) on the calling thread, as restore does it: under
    // the lock of a claim that succeeded, kept in the history, then the lock let go.
    VerifyOutcome verify(const VerifyRequest &request, const std::atomic<bool> &stop, PassLog::ProgressSink sink = {},
                         bool *historyKept = nullptr);

public slots:
    // A status report of the run's pass, as its worker sends it (a keyword); unknown ones are
    // ignored. The report that ends a pass or the run stores the time and lets the lock go first.
    void takeStatus(const QString &keyword);

signals:
    void stepReached(int taskId, RunStep step);
    // How far the pass is: at most about ten a second, none after the pass's report.
    void progressed(int taskId, const PassProgress &progress);
    // The report of a pass about to end, kept in the history already (when it could be).
    void passReported(int taskId, const PassReport &report);
    // A pass ended at lastTime (whole seconds), stored in table task; an automatic run rests now,
    // without the task's lock.
    void passEnded(int taskId, int lastTime, bool automatic);
    // An automatic run read its daily share of the copy back (the task's verify.percent) before a
    // pass, under the pass's lock; the report is in the history already. Sent from the run's thread.
    void verified(int taskId, const PassReport &report);
    // The run ended, its thread with it, and the lock is let go. An automatic run stores the time
    // it ended (lastTime); a manual one stored its pass's time with passEnded (lastTime 0).
    void runEnded(int taskId, bool automatic, int lastTime);

private:
    bool passMayBegin(const std::atomic<bool> &stop) override;
    void runRests() override;
    void passDecided(const PassReport &report, const QString &connection) override;
    // On the worker's thread, the lock held: the daily verify of the task's share of the copy, when
    // one is due.
    void verifyWhenDue(const std::atomic<bool> &stop);
    // Stores the time of now in table task; returns it.
    int storeTime();
    // Lets go of the lock once the worker's thread no longer needs it.
    void endRun();

    const int id;
    TaskRecord task;
    bool automatic = false;
    bool started = false;
    WorkerBackup backup;
    mutable QMutex guard; // guards lock and restGranted, shared with the worker's thread
    TaskLock lock;
    // The end of the pass before was stored and its lock let go: the next may claim the task.
    bool restGranted = false;
    // When the last verify of the task ended (seconds), -1 until the history was read; the worker's.
    qint64 lastVerify = -1;
    QWaitCondition granted;
};
