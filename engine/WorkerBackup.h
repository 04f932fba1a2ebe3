#pragma once
#include "engine/ChangeSets.h"
#include "engine/PassReport.h"
#include "engine/PassResult.h"
#include "store/TaskRecord.h"

#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

class ListingAhead;
class RedundancyAhead;
class SnapshotComparison;
class PassLog;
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

// What the owner of a run (engine/TaskRun) does around each pass, called on the worker's thread.
class PassHost
{
public:
    virtual ~PassHost() = default;
    // Before each pass of an automatic run but a first one made at once: true once the pass may
    // begin, false when a stop came first (the run then ends).
    virtual bool passMayBegin(const std::atomic<bool> &stop) = 0;
    // An automatic run waits before its first pass (its times of day are not yet due): the task is
    // let go as between passes, until passMayBegin.
    virtual void runRests() = 0;
    // A pass's report as it was decided, before the worker sends it; connection: the worker's
    // connection to the task database.
    virtual void passDecided(const PassReport &report, const QString &connection) = 0;
};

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
    // The owner a run's passes are handed to (none: the passes follow each other and are kept nowhere).
    // Set before the start.
    void setHost(PassHost *owner);
    // Before the start: the run's threads at low priority (platform/Priority.h); passes of an
    // automatic run owed while on battery skipped, each handed to the host as cancelled.
    void setLowPriority(bool on);
    void setSkipOnBattery(bool on);
    void requestStop();
    PassResult passResult() const;
    // The uncapped sizes of the latest comparison's change sets, published with passResult.
    PassTotals passTotals() const;
    // The report of the latest pass that ended: its outcome, a failure of the pass as a whole (with
    // its sentence for the user), the items it could not back up.
    PassReport passReport() const;
    // The latest pass's failure sentence; empty when it ran.
    QString passFailure() const;

signals:
    void signalRet(MysignalRetType status);
    void signalErr();
    // How far the pass is, at most about ten times a second while it runs, in order with signalRet.
    void progressRet(int taskId, const PassProgress &progress);
    // The report of a pass that ended, sent just before its "bak_over" or "one_time_over"; the host
    // has had it by then.
    void reportRet(int taskId, const PassReport &report);

protected:
    void run() override;

private:
    void runAutoLoop();
    // One pass over the task record as it stands when the pass begins.
    void runPass();
    // The phases of one pass after the snapshot is ready, in order; returns at the first stop check
    // that holds. source: the pass's one walk; firstSnapshot: this pass just built the snapshot from it;
    // digestsFilled: this pass just took the digests of every file that matched its row; compared,
    // when given: the comparison that took the rows as the filling read them.
    void runSteps(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &source, bool firstSnapshot,
                  bool digestsFilled, SnapshotComparison *compared, CopyLog &log);
    // The copy of changes found in source, then the rows of the deleted entries and of what landed;
    // besideRows, when given, runs on another thread while the rows are written.
    void copyRound(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &source, const ChangeSets &changes,
                   bool firstSnapshot, CopyLog &log, const std::function<void()> &besideRows = {});
    // The entries first left out as too young, once they have settled: a second walk (into settled),
    // compared and copied as a differential pass. False when there was none to wait for, or the
    // wait, the walk or the comparison did not end.
    bool settleYoung(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &first, ChangeSets &changes,
                     SourceTree &settled, CopyLog &log);
    // Starts the walk of the plan's source on a thread of its own.
    void walkAhead(const PassPlan &plan);
    // The walk of the plan's source: the one started ahead when it is of the same tree and filter.
    SourceTree walkSource(const PassPlan &plan);
    // Makes summary and totals the published ones.
    void publish(const PassResult &summary, const PassTotals &totals);
    void emitStatus(const QString &keyword);
    // Ends a pass: its report is decided, handed to the host and published, then sent with the
    // pass's end report.
    void endPass(PassLog &log);
    TaskRecord currentTask() const;

    QString connectionName;
    TaskRecord task;
    bool autoMode = false;
    std::atomic<bool> stopFlag{false};
    bool progressReports = true;
    PassHost *host = nullptr;
    bool lowPriority = false;
    bool skipOnBattery = false;
    // The task database did not open, or its snapshot table could not be made.
    bool databaseFailed = false;
    // When the last pass told its end (the clock's milliseconds), 0 before; the worker's own.
    qint64 passEndMSecs = 0;
    QMutex emitting; // one signal at a time, whichever thread sends it, so that they arrive in order
    PassResult published;
    PassTotals publishedTotals;
    PassReport report;
    mutable QMutex lock; // guards task (handed over while running), published and report
    std::unique_ptr<ListingAhead> ahead;
    // The walk of the copy folder beside the reads of an MD5 pass after the first; for one pass.
    std::unique_ptr<RedundancyAhead> redundantAhead;
};
