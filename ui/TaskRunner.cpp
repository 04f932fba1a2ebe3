#include "ui/TaskRunner.h"

#include "common/Time.h"
#include "engine/StatusKeywords.h"
#include "engine/TaskLock.h"
#include "engine/WorkerBackup.h"
#include "store/TaskTable.h"

#include <QThread>

namespace {

// What a report ends besides the row's look.
enum class Ending {
    None,
    Pass, // a pass of an automatic run: the time is stored, the first backup handed over
    Run,  // the run: the time is stored, the worker ended after the row is idle again
};

// The reaction to one keyword, in this order: scan-mode cell, update count, end of the pass, row.
struct Reaction {
    const QString &keyword;
    std::optional<ScanMode> scan;
    bool showsCount;
    Ending ending;
    RowState row;
};

const Reaction reactions[] = {
    {keyword::firstBak, {}, false, Ending::None, {RowActivity::FirstBackup, RowControls::Running}},
    {keyword::updateMd5, {}, false, Ending::None, {RowActivity::UpdatingMd5, RowControls::Running}},
    {keyword::computing, {}, false, Ending::None, {RowActivity::Computing, RowControls::Running}},
    {keyword::inBackup, {}, true, Ending::None, {RowActivity::BackingUp, {}}},
    {keyword::bakOver, {}, false, Ending::Run, {RowActivity::Idle, RowControls::Idle}},
    {keyword::recover, ScanMode::FullOnly, false, Ending::None, {{}, RowControls::Idle}},
    {keyword::autoRunning, {}, false, Ending::None, {RowActivity::AutoRunning, {}}},
    {keyword::oneTimeOver, {}, false, Ending::Pass, {RowActivity::AutoResting, {}}},
    {keyword::recoverAuto, ScanMode::DiffChosen, false, Ending::Run, {RowActivity::Idle, RowControls::Idle}},
};

const Reaction *reactionTo(const QString &keyword)
{
    for (const Reaction &r : reactions) {
        if (r.keyword == keyword)
            return &r;
    }
    return nullptr;
}

} // namespace

TaskRunner::TaskRunner(TaskLookup findTask, QObject *parent) : QObject(parent), findTask(std::move(findTask))
{
}

TaskRunner::~TaskRunner()
{
    stopAllWorkers();
}

void TaskRunner::startManualBackup(int taskId)
{
    launchWorker(taskId, false);
}

void TaskRunner::startAutoBackup(int taskId)
{
    if (!findTask(taskId) || workerOf(taskId) || !claimTask(taskId))
        return;
    emit scanModeChanged(taskId, ScanMode::DiffOnly);
    emit rowChanged(taskId, {{}, RowControls::Starting});
    launchWorker(taskId, true);
}

void TaskRunner::launchWorker(int taskId, bool automatic)
{
    const TaskRecord *task = findTask(taskId);
    // One worker per task: a start before the first report of a running worker is refused.
    if (!task || workerOf(taskId) || !claimTask(taskId))
        return;
    auto *worker = new WorkerBackup(this);
    workers.append({taskId, worker});
    worker->setTask(*task);
    worker->setAutoMode(automatic);
    // Emitted in the worker's thread: every report is queued, and handled in the order it was sent.
    connect(worker, &WorkerBackup::signalRet, this,
            [this](const MysignalRetType &status) { onWorkerStatus(status.taskId, status.keyword); });
    // Queued the same way, so that they arrive among the reports in the order they were sent.
    connect(worker, &WorkerBackup::progressRet, this, &TaskRunner::progressChanged);
    connect(worker, &WorkerBackup::reportRet, this, &TaskRunner::passReported);
    worker->start(QThread::InheritPriority);
}

void TaskRunner::cancelTask(int taskId)
{
    delete stopWorker(taskId);
}

void TaskRunner::stopAllWorkers()
{
    while (!workers.isEmpty())
        delete stopWorker(workers.first().first);
}

WorkerBackup *TaskRunner::workerOf(int taskId) const
{
    for (const auto &entry : workers) {
        if (entry.first == taskId)
            return entry.second;
    }
    return nullptr;
}

bool TaskRunner::claimTask(int taskId)
{
    if (locks.count(taskId))
        return true;
    auto lock = std::make_unique<TaskLock>(taskId);
    if (!lock->tryLock() && lock->heldElsewhere()) {
        TaskLockHolder holder;
        taskLockHeld(taskId, &holder);
        emit taskInUse(taskId, holder.program);
        return false;
    }
    locks[taskId] = std::move(lock);
    return true;
}

WorkerBackup *TaskRunner::stopWorker(int taskId)
{
    for (int i = 0; i < workers.size(); ++i) {
        if (workers.at(i).first != taskId)
            continue;
        WorkerBackup *worker = workers.takeAt(i).second;
        worker->requestStop();
        worker->wait();
        locks.erase(taskId);
        return worker;
    }
    return nullptr;
}

void TaskRunner::handOverFirstBackup(int taskId, int lastTime)
{
    const TaskRecord *task = findTask(taskId);
    WorkerBackup *worker = workerOf(taskId);
    if (!task || task->lastTime != 0 || !worker)
        return;
    // A record that was backed up is how the worker learns that its next passes are differential.
    TaskRecord backedUp = *task;
    backedUp.lastTime = lastTime;
    worker->setTask(backedUp);
}

void TaskRunner::onWorkerStatus(int taskId, const QString &keyword)
{
    const Reaction *reaction = reactionTo(keyword);
    if (!reaction)
        return;
    if (reaction->scan)
        emit scanModeChanged(taskId, *reaction->scan);
    if (reaction->showsCount) {
        if (WorkerBackup *worker = workerOf(taskId))
            emit updateCountReady(taskId, worker->passResult());
    }
    if (reaction->ending != Ending::None) {
        const int t = static_cast<int>(nowSeconds());
        // A failed update is not reported: the row and the window's record show the time all the same.
        storeLastTime(taskId, t);
        if (reaction->ending == Ending::Pass)
            handOverFirstBackup(taskId, t);
        emit passEnded(taskId, t);
    }
    if (reaction->row.activity || reaction->row.controls)
        emit rowChanged(taskId, reaction->row);
    // This report may be the worker's own, delivered from its queue: the object goes once it is back.
    if (reaction->ending == Ending::Run) {
        if (WorkerBackup *worker = stopWorker(taskId))
            worker->deleteLater();
    }
}
