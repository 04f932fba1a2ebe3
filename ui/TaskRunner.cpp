/*
 * Starts, stops and keeps the runs of tasks, and turns what they report into signals for the rows.
 * A start goes through claimTask, which refuses a second run or a task in use by another program,
 * then through launch, which connects the run, starts it and puts it in runs. Reports come back
 * through onStep, onPassEnded and onRunEnded. A run leaves the list through takeRun, whose caller
 * must delete it.
 */
#include "ui/TaskRunner.h"

#include "store/GlobalTable.h"

#include <optional>

namespace {

// The row's reaction to a step of a run, in this order: scan-mode cell, update count, row.
struct Reaction {
    RunStep step;
    std::optional<ScanMode> scan;
    bool showsCount;
    RowState row;
};

// An empty part leaves that part of the row alone: Copying sets BackingUp and keeps the buttons as
// they are.
const Reaction reactions[] = {
    {RunStep::FirstSnapshot, {}, false, {RowActivity::FirstBackup, RowControls::Running}},
    {RunStep::FillingDigests, {}, false, {RowActivity::UpdatingMd5, RowControls::Running}},
    {RunStep::Comparing, {}, false, {RowActivity::Computing, RowControls::Running}},
    {RunStep::Copying, {}, true, {RowActivity::BackingUp, {}}},
    {RunStep::SnapshotUndone, ScanMode::FullOnly, false, {{}, RowControls::Idle}},
    {RunStep::AutoRunBegins, {}, false, {RowActivity::AutoRunning, {}}},
};

} // namespace

TaskRunner::TaskRunner(TaskLookup findTask, QObject *parent) : QObject(parent), findTask(std::move(findTask))
{
}

TaskRunner::~TaskRunner()
{
    // The window that listens may be half gone by now: the runs' last reports go to no row.
    blockSignals(true);
    // Done here because QObject deletes its children only after runs and findTask are gone.
    stopAllWorkers();
}

void TaskRunner::startManualBackup(int taskId)
{
    std::unique_ptr<TaskRun> run = claimTask(taskId);
    if (run)
        launch(taskId, false, std::move(run));
}

void TaskRunner::startAutoBackup(int taskId)
{
    std::unique_ptr<TaskRun> run = claimTask(taskId);
    if (!run)
        return;
    // Sent only after the claim, so a refused start leaves the row untouched.
    emit scanModeChanged(taskId, ScanMode::DiffOnly);
    emit rowChanged(taskId, {{}, RowControls::Starting});
    launch(taskId, true, std::move(run));
}

void TaskRunner::launch(int taskId, bool automatic, std::unique_ptr<TaskRun> run)
{
    // Looked up again after the signals of an automatic start, so the run gets the record as their
    // slots left it.
    const TaskRecord *task = findTask(taskId);
    if (!task)
        return;
    listen(run.get());
    run->worker()->setLowPriority(automatic && lowPriorityChosen());
    run->worker()->setSkipOnBattery(automatic && skipOnBatteryChosen());
    // A run that does not start is deleted with its unique_ptr; only a started one enters runs.
    if (!run->start(*task, automatic))
        return;
    runs.append({taskId, run.release()});
}

void TaskRunner::cancelTask(int taskId)
{
    // Taken out of the list before stop, so that onRunEnded, if reached meanwhile, finds no run to
    // release and the delete below is the only one.
    if (TaskRun *run = takeRun(taskId)) {
        run->stop();
        delete run;
    }
}

void TaskRunner::stopAllWorkers()
{
    // cancelTask removes the front entry, so the list is read afresh each time and shrinks until
    // it is empty.
    while (!runs.isEmpty())
        cancelTask(runs.first().first);
}

TaskRun *TaskRunner::runOf(int taskId) const
{
    for (const auto &entry : runs) {
        if (entry.first == taskId)
            return entry.second;
    }
    return nullptr;
}

std::unique_ptr<TaskRun> TaskRunner::claimTask(int taskId)
{
    // One run per task: a start before the first report of a running one is refused.
    if (!findTask(taskId) || runOf(taskId))
        return nullptr;
    auto run = std::make_unique<TaskRun>(taskId, this);
    if (!run->claim() && run->inUseElsewhere()) {
        emit taskInUse(taskId, run->holder().program);
        return nullptr;
    }
    return run;
}

void TaskRunner::listen(TaskRun *run)
{
    connect(run, &TaskRun::stepReached, this, &TaskRunner::onStep);
    connect(run, &TaskRun::progressed, this, &TaskRunner::progressChanged);
    connect(run, &TaskRun::passReported, this, &TaskRunner::passReported);
    connect(run, &TaskRun::passEnded, this, &TaskRunner::onPassEnded);
    connect(run, &TaskRun::runEnded, this, &TaskRunner::onRunEnded);
}

TaskRun *TaskRunner::takeRun(int taskId)
{
    for (int i = 0; i < runs.size(); ++i) {
        if (runs.at(i).first == taskId)
            return runs.takeAt(i).second;
    }
    return nullptr;
}

void TaskRunner::onWorkerStatus(int taskId, const QString &keyword)
{
    if (TaskRun *run = runOf(taskId))
        return run->takeStatus(keyword);
    // This run lives on the stack and is not in runs, so onRunEnded finds nothing to hand to
    // deleteLater.
    TaskRun alone(taskId);
    listen(&alone);
    alone.takeStatus(keyword);
}

void TaskRunner::onStep(int taskId, RunStep step)
{
    for (const Reaction &r : reactions) {
        if (r.step != step)
            continue;
        if (r.scan)
            emit scanModeChanged(taskId, *r.scan);
        if (r.showsCount) {
            if (TaskRun *run = runOf(taskId))
                emit updateCountReady(taskId, run->passResult());
        }
        emit rowChanged(taskId, r.row);
    }
}

void TaskRunner::onPassEnded(int taskId, int lastTime, bool automatic)
{
    emit passEnded(taskId, lastTime);
    if (automatic)
        emit rowChanged(taskId, {RowActivity::AutoResting, {}});
}

void TaskRunner::onRunEnded(int taskId, bool automatic, int lastTime)
{
    if (automatic) {
        // Lifts the forced DiffOnly set at the start: differential stays checked and full can be
        // chosen again.
        emit scanModeChanged(taskId, ScanMode::DiffChosen);
        emit passEnded(taskId, lastTime);
    }
    // The run is still listed during this signal, so a start of the same task made from a directly
    // connected slot is refused.
    emit rowChanged(taskId, {RowActivity::Idle, RowControls::Idle});
    // This may be told from the run's own queue: the object goes once that is back.
    if (TaskRun *run = takeRun(taskId))
        run->deleteLater();
}
