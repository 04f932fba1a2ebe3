#pragma once
#include "engine/PassReport.h"
#include "engine/PassResult.h"
#include "engine/TaskRun.h"
#include "store/TaskRecord.h"
#include "ui/RowState.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

// The window's side of its tasks' runs, at most one per task: one pass (manual) or a loop of passes
// (automatic), stopped on request. Each run has its owner (engine/TaskRun), which holds the task's
// lock, stores the times and keeps the history; this turns what the owner tells into typed signals
// for the task's row. Everything runs in the window's thread.
class TaskRunner : public QObject
{
    Q_OBJECT

public:
    // The record of a task as the window holds it (with the scan choice of its row), or nullptr.
    using TaskLookup = std::function<const TaskRecord *(int taskId)>;

    explicit TaskRunner(TaskLookup findTask, QObject *parent = nullptr);
    // Stops every run still going, telling no one: a thread object must not be destroyed while its
    // thread runs.
    ~TaskRunner() override;

    // One pass. The row changes with the run's first report.
    void startManualBackup(int taskId);
    // An automatic run: the row is set to differential and running first, so that the record the
    // run gets carries that scan choice.
    void startAutoBackup(int taskId);
    // Stops the task's run and blocks until its thread has ended; the row changes with the reports
    // the run sent on its way out.
    void cancelTask(int taskId);
    // Stops and releases every run, front to back.
    void stopAllWorkers();

    // The runs, oldest first; an automatic run stays here while it rests.
    const QList<QPair<int, TaskRun *>> &workerList() const { return runs; }

public slots:
    // A status report of the task's run, as its worker sends it (a keyword), handed to the task's run
    // owner; without a run, to one made for this report alone. Unknown keywords are ignored.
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
    // pass whose run was stopped.
    void passReported(int taskId, const PassReport &report);
    // A start was refused: another program runs the task (its lock's holder).
    void taskInUse(int taskId, const QString &program);

private:
    // Starts the claimed run on a copy of the task's record.
    void launch(int taskId, bool automatic, std::unique_ptr<TaskRun> run);
    TaskRun *runOf(int taskId) const;
    // A run for a start of a task of the window that has none, holding the task's lock; nullptr
    // (after taskInUse when another program holds it) when refused. A lock that cannot be made at
    // all keeps no one out.
    std::unique_ptr<TaskRun> claimTask(int taskId);
    // Connects what the run tells to the row's signals.
    void listen(TaskRun *run);
    void onStep(int taskId, RunStep step);
    void onPassEnded(int taskId, int lastTime, bool automatic);
    void onRunEnded(int taskId, bool automatic, int lastTime);
    // Takes the task's run out of the list; nullptr when it has none. The caller disposes of it.
    TaskRun *takeRun(int taskId);

    TaskLookup findTask;
    QList<QPair<int, TaskRun *>> runs;
};
