#pragma once
#include "engine/ChangeSets.h"
#include "engine/PassResult.h"
#include "store/TaskRecord.h"

#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

class ListingAhead;
class SnapshotWriter;
class SourceTree;
struct CopyLog;
struct PassPlan;

// A worker's status report: its task id and one status keyword.
struct MysignalRetType {
    int taskId = 0;
    QString keyword;
};
Q_DECLARE_METATYPE(MysignalRetType)

// The thread that runs backup passes for one task: one pass (manual) or a loop of passes (automatic).
// Stops cooperatively: requestStop is honoured within about a second in every phase.
class WorkerBackup : public QThread
{
    Q_OBJECT

public:
    explicit WorkerBackup(QObject *parent = nullptr);
    ~WorkerBackup() override;

    void setTask(const TaskRecord &record);
    void setAutoMode(bool automatic);
    void requestStop();
    PassResult passResult() const;
    // The uncapped sizes of the latest comparison's change sets, published with passResult.
    PassTotals passTotals() const;
    // What went wrong in the latest pass: a failure of the pass as a whole (with its sentence for
    // the user), and the items it could not back up.
    PassIssues passIssues() const;
    // The latest pass's failure sentence; empty when it ran.
    QString passFailure() const;

signals:
    void signalRet(MysignalRetType status);
    void signalErr();

protected:
    void run() override;

private:
    void runAutoLoop();
    // One pass over the task record as it stands when the pass begins.
    void runPass();
    // The phases of one pass after the snapshot is ready, in order; returns at the first stop check
    // that holds. source: the pass's one walk; firstSnapshot: this pass just built the snapshot from it.
    void runSteps(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &source, bool firstSnapshot,
                  CopyLog &log);
    // Starts the walk of the plan's source on a thread of its own.
    void walkAhead(const PassPlan &plan);
    // The walk of the plan's source: the one started ahead when it is of the same tree and filter.
    SourceTree walkSource(const PassPlan &plan);
    // Makes summary and totals the published ones.
    void publish(const PassResult &summary, const PassTotals &totals);
    void publishIssues(const PassIssues &found);
    void emitStatus(const QString &keyword);
    TaskRecord currentTask() const;

    QString connectionName;
    TaskRecord task;
    bool autoMode = false;
    std::atomic<bool> stopFlag{false};
    PassResult published;
    PassTotals publishedTotals;
    PassIssues issues;
    mutable QMutex lock; // guards task (handed over while running) and published
    std::unique_ptr<ListingAhead> ahead;
};
