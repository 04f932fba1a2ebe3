#pragma once
#include "engine/ChangeSets.h"
#include "engine/PassReport.h"
#include "engine/PassResult.h"
#include "store/TaskRecord.h"

#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QSet>
#include <QThread>
#include <atomic>
#include <memory>

class ListingAhead;
class SnapshotWriter;
struct PassPlan;
struct SourceListing;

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
    // Whether progressRet reports are made (they are unless switched off before the start).
    void setProgressReports(bool on);
    void requestStop();
    PassResult passResult() const;
    // The uncapped sizes of the latest comparison's change sets, published with passResult.
    PassTotals passTotals() const;

signals:
    void signalRet(MysignalRetType status);
    void signalErr();
    // How far the pass is, at most about ten times a second while it runs, in order with signalRet.
    void progressRet(int taskId, const PassProgress &progress);
    // The report of a pass that ended, sent just before its "bak_over" or "one_time_over"; the task's
    // history holds it by then.
    void reportRet(int taskId, const PassReport &report);

protected:
    void run() override;

private:
    void runAutoLoop();
    // One pass over the task record as it stands when the pass begins.
    void runPass();
    // The phases of one pass after the snapshot is ready; returns at the first stop check that holds.
    // firstListing: the walk of the first snapshot this pass just built, if it did.
    void runSteps(const PassPlan &plan, SnapshotWriter &writer, QSet<QString> &uncopied,
                  const SourceListing *firstListing);
    // Starts the walk of the plan's source on a thread of its own.
    void walkAhead(const PassPlan &plan);
    // The walk of the plan's source: the one started ahead when it is of the same tree and filter.
    SourceListing walkSource(const PassPlan &plan);
    // Makes summary and totals the published ones.
    void publish(const PassResult &summary, const PassTotals &totals);
    void emitStatus(const QString &keyword);
    // Records why the pass cannot do its job, if it cannot: the checks that come before any change.
    void checkPassCanRun(const PassPlan &plan, bool firstPass);
    TaskRecord currentTask() const;

    QString connectionName;
    TaskRecord task;
    bool autoMode = false;
    std::atomic<bool> stopFlag{false};
    bool progressReports = true;
    // The task database did not open, or its snapshot table could not be made.
    bool databaseFailed = false;
    QMutex emitting; // one signal at a time, whichever thread sends it, so that they arrive in order
    PassResult published;
    PassTotals publishedTotals;
    mutable QMutex lock; // guards task (handed over while running) and published
    std::unique_ptr<ListingAhead> ahead;
};
