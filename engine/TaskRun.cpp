#include "engine/TaskRun.h"

#include "common/Time.h"
#include "engine/Restore.h"
#include "engine/StatusKeywords.h"
#include "engine/Verify.h"
#include "store/Database.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>

#include <cmath>

namespace {

// How often an automatic run reads its share of the copy back, when the task asks for it.
constexpr qint64 kVerifyEverySeconds = 86400;

struct StepWord {
    RunStep step;
    const QString &keyword;
};

const StepWord stepWords[] = {
    {RunStep::AutoRunBegins, keyword::autoRunning}, {RunStep::FirstSnapshot, keyword::firstBak},
    {RunStep::FillingDigests, keyword::updateMd5},  {RunStep::SnapshotUndone, keyword::recover},
    {RunStep::Comparing, keyword::computing},        {RunStep::Copying, keyword::inBackup},
};

// How often a pass due looks whether the task is free again.
constexpr unsigned long kClaimRetryMSecs = 200;

} // namespace

QString stepKeyword(RunStep step)
{
    for (const StepWord &w : stepWords) {
        if (w.step == step)
            return w.keyword;
    }
    return QString();
}

TaskRun::TaskRun(int taskId, QObject *parent) : QObject(parent), id(taskId), lock(taskId)
{
    qRegisterMetaType<RunStep>("RunStep");
    backup.setHost(this);
    // Queued: the worker's reports are handled in this thread, in the order they were sent.
    connect(&backup, &WorkerBackup::signalRet, this, [this](const MysignalRetType &s) { takeStatus(s.keyword); });
    connect(&backup, &WorkerBackup::progressRet, this, &TaskRun::progressed);
    connect(&backup, &WorkerBackup::reportRet, this, &TaskRun::passReported);
}

TaskRun::~TaskRun()
{
    backup.requestStop();
    backup.wait();
}

bool TaskRun::claim(int waitMs)
{
    QMutexLocker hold(&guard);
    if (lock.isLocked())
        return true;
    // A process of its own derives the task database's key while the lock is taken and the run
    // starts, instead of after.
    deriveDatabaseKeyAhead(taskDatabaseName(id));
    return lock.tryLock(waitMs);
}

bool TaskRun::inUseElsewhere() const
{
    QMutexLocker hold(&guard);
    return lock.heldElsewhere();
}

TaskLockHolder TaskRun::holder() const
{
    TaskLockHolder who;
    taskLockHeld(id, &who);
    return who;
}

void TaskRun::release()
{
    QMutexLocker hold(&guard);
    lock.unlock();
}

bool TaskRun::start(const TaskRecord &record, bool automaticRun, bool progressReports)
{
    // A lock that cannot be made at all keeps no one out.
    if (started || (!claim() && inUseElsewhere()))
        return false;
    started = true;
    task = record;
    automatic = automaticRun;
    backup.setTask(task);
    // A confirmation of deletions is for the run's first pass: the record handed on later has none.
    task.allowDeletions = false;
    backup.setAutoMode(automatic);
    backup.setProgressReports(progressReports);
    backup.start(QThread::InheritPriority);
    return true;
}

void TaskRun::requestStop()
{
    backup.requestStop();
}

void TaskRun::stop()
{
    backup.requestStop();
    backup.wait();
    // The reports the worker sent on its way out, told before this returns.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool TaskRun::isRunning() const
{
    return backup.isRunning();
}

PassResult TaskRun::passResult() const
{
    return backup.passResult();
}

PassTotals TaskRun::passTotals() const
{
    return backup.passTotals();
}

int TaskRun::storeTime()
{
    const int t = int(std::trunc(nowSeconds()));
    // A failed update is not reported: the listeners show the time all the same.
    storeLastTime(id, t);
    return t;
}

void TaskRun::endRun()
{
    backup.wait();
    release();
}

void TaskRun::takeStatus(const QString &keyword)
{
    for (const StepWord &w : stepWords) {
        if (w.keyword == keyword)
            return emit stepReached(id, w.step);
    }
    if (keyword == keyword::bakOver) {
        const int t = storeTime();
        endRun();
        emit passEnded(id, t, false);
        emit runEnded(id, false, 0);
    } else if (keyword == keyword::oneTimeOver) {
        const int t = storeTime();
        // A record that was backed up is how the worker learns that its next passes compare. The
        // run's own record keeps the end of its latest pass for the verifies between passes.
        const bool first = task.lastTime == 0;
        task.lastTime = t;
        if (first)
            backup.setTask(task);
        {
            QMutexLocker hold(&guard);
            lock.unlock();
            restGranted = true;
        }
        granted.wakeAll();
        emit passEnded(id, t, true);
    } else if (keyword == keyword::recoverAuto) {
        const int t = storeTime();
        endRun();
        emit runEnded(id, true, t);
    }
}

bool TaskRun::passMayBegin(const std::atomic<bool> &stop)
{
    QMutexLocker hold(&guard);
    // The pass before must be stored, and its lock let go, before the next one claims the task.
    while (!restGranted && !stop)
        granted.wait(&guard, kClaimRetryMSecs);
    restGranted = false;
    while (!stop) {
        if (lock.tryLock() || !lock.heldElsewhere()) {
            hold.unlock();
            verifyWhenDue(stop);
            return !stop;
        }
        hold.unlock();
        QThread::msleep(kClaimRetryMSecs);
        hold.relock();
    }
    return false;
}

void TaskRun::verifyWhenDue(const std::atomic<bool> &stop)
{
    const int percent = task.setting.verify.percent;
    if (percent <= 0)
        return;
    const qint64 now = qint64(std::trunc(nowSeconds()));
    if (lastVerify < 0) {
        lastVerify = 0;
        const DatabaseHandle history(taskDatabaseName(id), verifyConnectionName(id));
        for (const auto &entry : loadPassReports(history.connection())) {
            if (entry.second.kind == PassKind::Verify) {
                lastVerify = entry.second.endTime;
                break;
            }
        }
    }
    // Once a day of automatic backups: a clock put back counts as a day gone by.
    if (now >= lastVerify && now - lastVerify < kVerifyEverySeconds)
        return;
    const VerifyOutcome out = runVerify(VerifyRequest{task, percent}, stop);
    if (out.report.outcome == Outcome::Cancelled)
        return;
    {
        const DatabaseHandle history(taskDatabaseName(id), verifyConnectionName(id));
        storePassReport(out.report, history.connection());
    }
    lastVerify = out.report.endTime;
    emit verified(id, out.report);
}

void TaskRun::runRests()
{
    {
        QMutexLocker hold(&guard);
        lock.unlock();
        restGranted = true;
    }
    granted.wakeAll();
}

void TaskRun::passDecided(const PassReport &report, const QString &connection)
{
    // Kept even when it cannot be: the listeners hear of the pass all the same.
    storePassReport(report, connection);
}

VerifyOutcome TaskRun::verify(const VerifyRequest &request, const std::atomic<bool> &stop, PassLog::ProgressSink sink,
                              bool *historyKept)
{
    const VerifyOutcome out = runVerify(request, stop, std::move(sink));
    bool kept = false;
    {
        const DatabaseHandle history(taskDatabaseName(id), verifyConnectionName(id));
        kept = storePassReport(out.report, history.connection());
    }
    if (historyKept)
        *historyKept = kept;
    release();
    return out;
}

PassReport TaskRun::restore(const RestorePlan &plan, const std::atomic<bool> &stop, PassLog::ProgressSink sink,
                            bool *historyKept)
{
    const PassReport report = runRestore(plan, stop, std::move(sink));
    bool kept = false;
    {
        const DatabaseHandle history(taskDatabaseName(id), restoreConnectionName(id));
        kept = storePassReport(report, history.connection());
    }
    if (historyKept)
        *historyKept = kept;
    release();
    return report;
}
