#pragma once
#include "engine/PassReport.h"
#include "engine/PassResult.h"
#include "store/TaskRecord.h"
#include "ui/RowState.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class TaskLock;
class WorkerBackup;

// Runs the backup workers of the window's tasks, at most one per task: one pass (manual) or a loop of
// passes (automatic), stopped on request. It turns each status report of a worker into typed signals
// for the task's row, stores the time of every finished pass in table task, and hands the record to an
// automatic worker once the task's first backup is done. Everything runs in the window's thread.
class TaskRunner : public QObject
{
    Q_OBJECT

public:
    // The record of a task as the window holds it (with the scan choice of its row), or nullptr.
    using TaskLookup = std::function<const TaskRecord *(int taskId)>;

    explicit TaskRunner(TaskLookup findTask, QObject *parent = nullptr);
    // Stops every worker still running: a thread object must not be destroyed while its thread runs.
    ~TaskRunner() override;

    // One pass. The row changes with the worker's first report.
    void startManualBackup(int taskId);
    // An automatic run: the row is set to differential and running first, so that the record the
    // worker gets carries that scan choice.
    void startAutoBackup(int taskId);
    // Starts a worker on a copy of the task's record; refused while the task has a worker, and while
    // another program (the command-line tool) holds the task's lock.
    void launchWorker(int taskId, bool automatic);
    // Stops the task's worker and blocks until its thread has ended; the row changes with the reports
    // the worker sent on its way out.
    void cancelTask(int taskId);
    // Stops and releases every worker, front to back.
    void stopAllWorkers();

    const QList<QPair<int, WorkerBackup *>> &workerList() const { return workers; }

public slots:
    // A worker's status report; unknown keywords are ignored. A report of a worker already stopped
    // changes only the row and the stored time.
    void onWorkerStatus(int taskId, const QString &keyword);

signals:
    // The signals are meant for direct connections: a start reads the task's record right after
    // scanModeChanged, so the row must have taken the new choice by then.
    void scanModeChanged(int taskId, ScanMode mode);
    void rowChanged(int taskId, const RowState &state);
    // The summary of the pass being copied (sent when copying begins).
    void updateCountReady(int taskId, const PassResult &result);
    // A pass ended at lastTime (whole seconds since the epoch), already stored in table task.
    void passEnded(int taskId, int lastTime);
    // How far the task's pass is; at most about ten a second, and none after the pass ended.
    void progressChanged(int taskId, const PassProgress &progress);
    // The report of the task's pass that is about to end (its end report follows): also of a
    // pass whose worker was stopped.
    void passReported(int taskId, const PassReport &report);
    // A start was refused: another program runs the task (its lock's holder).
    void taskInUse(int taskId, const QString &program);

private:
    WorkerBackup *workerOf(int taskId) const;
    // Holds the task's lock for a worker about to start; false (after taskInUse) when another
    // program holds it. A lock that cannot be made at all keeps no one out.
    bool claimTask(int taskId);
    // Raises the stop flag of the task's worker, waits for its thread to end and takes it out of the
    // list; nullptr when the task has none. The caller disposes of the worker.
    WorkerBackup *stopWorker(int taskId);
    // After the first pass of an automatic run of a task never backed up: its next passes compare.
    void handOverFirstBackup(int taskId, int lastTime);

    TaskLookup findTask;
    QList<QPair<int, WorkerBackup *>> workers;
    // The locks of the tasks in workers, and of one whose worker is about to start.
    std::map<int, std::unique_ptr<TaskLock>> locks;
};
