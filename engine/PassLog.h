#pragma once
#include "engine/PassReport.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// What one pass gathers for its report while it runs: the items it could not back up, a failure of
// the pass as a whole, its counts and bytes, and its progress. Every phase adds to it through the
// pass plan, from whatever thread it works on; all calls are thread-safe and cheap enough for once
// per file (a few atomic operations, a lock only for a failed item).
class PassLog
{
public:
    using ProgressSink = std::function<void(const PassProgress &progress)>;

    // copyRoot names the copy folder in the sentence of a full disk.
    PassLog(PassKind kind, const QString &copyRoot);
    // Stops the progress reports.
    ~PassLog();
    PassLog(const PassLog &) = delete;
    PassLog &operator=(const PassLog &) = delete;

    // From now on a thread of the log's own hands sink the progress at most every kProgressMSecs,
    // when it moved. sink is also called, on the caller's thread, with the last state of a phase
    // with totals when that phase ends. Without this call no report is made.
    void reportProgress(ProgressSink sink);

    // A phase begins: totals of 0 are not known. The phase before it ends.
    void beginPhase(Phase phase, qint64 itemsTotal = 0, qint64 bytesTotal = 0);
    // The phase has found more to do: its totals grow (for a phase that learns its work as it goes).
    void expect(qint64 items, qint64 bytes);
    // One item of the phase is done, of bytes size; path may become the current item of a report.
    void step(const QString &path, qint64 bytes = 0);
    // A file landed in the copy: a step whose bytes count as copied.
    void copied(const QString &path, qint64 bytes);

    // path was not backed up: reason, and the system's text of the error where there is one. It
    // counts as a step of the phase.
    void notBackedUp(const QString &path, Operation operation, Reason reason,
                     const QString &systemError = QString());
    // path was not backed up because the file-system call just made failed: the reason is read from
    // the failure that this thread's last failing call left (ask right after it).
    void notBackedUp(const QString &path, Operation operation);

    // A reason with the system's text, as a failed call left them.
    struct Cause {
        Reason reason = Reason::Other;
        QString systemError;
    };
    // The cause of this thread's last failing file-system call: kept by a caller that reports
    // several items for one failure.
    static Cause lastFailure();
    void notBackedUp(const QString &path, Operation operation, const Cause &cause)
    {
        notBackedUp(path, operation, cause.reason, cause.systemError);
    }
    // The pass cannot do its job, for reason at path; the first such failure is the one kept.
    void failPass(Reason reason, const QString &path);
    bool hasFailed() const;

    // What the comparison found.
    void setCounts(int newItems, int changedItems, int deletedItems);
    // What the redundancy step listed (entries, folders with their contents, and bytes), and did.
    void setRemovalsPlanned(qint64 entries, qint64 bytes);
    void setRemovalsDone(qint64 entries);
    // Entries moved within the copy folder.
    void setMoved(int entries);
    // The pass held something back for the user to confirm: the sentence that says what. It ends
    // with at least a warning; the first sentence is the one kept.
    void warnPass(const QString &sentence);
    // What a later comparison of the same pass found besides.
    void addCounts(int newItems, int changedItems, int deletedItems);
    // What the filters left out of the pass's walk.
    void setSkipped(const SkipCounts &skipped);

    // Ends the pass: progress reports stop (a phase with totals reports its last state), and the
    // outcome is decided: a failure of the pass first, then a stop (stopped: the stop request ended
    // it), then items not backed up, else success.
    PassReport finish(bool stopped);

    // The least time between two progress reports of the log's own thread.
    static constexpr int kProgressMSecs = 100;

private:
    PassProgress snapshot() const;
    void tick();
    void stopTicker();
    // Sends the last state of the current phase when it has totals.
    void flushPhase();

    PassReport report;  // under itemLock: items, failure
    QString copyRoot;
    mutable std::mutex itemLock;

    std::atomic<int> failedCount{0};
    std::atomic<qint64> bytesCopied{0};

    // The progress of the current phase; phase and current item under stateLock.
    mutable std::mutex stateLock;
    PassProgress state;
    int phaseSerial = 0;
    std::atomic<qint64> itemsDone{0};
    std::atomic<qint64> bytesDone{0};
    std::atomic<qint64> itemsTotal{0};
    std::atomic<qint64> bytesTotal{0};
    std::atomic<bool> wantCurrent{false}; // the next step names the current item

    ProgressSink sink;
    std::mutex sinkLock; // one report at a time, in the order they were made
    std::thread ticker;
    std::mutex tickLock;
    std::condition_variable tickWake;
    bool ending = false;
    int sentSerial = -1;
    qint64 sentItems = -1;
    qint64 sentBytes = -1;
};
