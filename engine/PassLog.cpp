/*
 * Collects what happens in a pass into one report and sends its progress to a sink. Working
 * threads raise atomic counters through step(), while a ticker thread wakes at intervals, takes a
 * snapshot and sends it if something moved. beginPhase() sends the ended phase's last state before
 * it resets the counters, and finish() stops the ticker, sends the last state and settles the
 * outcome. Where both are needed, sinkLock is taken before stateLock; itemLock guards the report
 * separately.
 */
#include "engine/PassLog.h"

#include "common/Time.h"
#include "platform/FileSystem.h"

#include <chrono>
#include <cmath>

namespace {

// The user's words for a failed file-system call: an item gone while the pass worked on it has
// changed during the backup; a failure the system gives no plain cause for keeps its own text.
Reason reasonOf(fs::Failure failure)
{
    switch (failure) {
    case fs::Failure::NotFound:
        return Reason::Changed;
    case fs::Failure::Permission:
        return Reason::Permission;
    case fs::Failure::NoSpace:
        return Reason::NoSpace;
    case fs::Failure::NameTooLong:
        return Reason::NameTooLong;
    case fs::Failure::ReadOnly:
        return Reason::CopyNotWritable;
    case fs::Failure::Busy:
        return Reason::Busy;
    case fs::Failure::Cut:
        return Reason::ConnectionCut;
    case fs::Failure::None:
    case fs::Failure::Other:
        break;
    }
    return Reason::Other;
}

bool hasTotals(const PassProgress &p)
{
    return p.itemsTotal > 0 || p.bytesTotal > 0;
}

} // namespace

PassLog::PassLog(PassKind kind, const QString &copyRoot) : copyRoot(copyRoot)
{
    report.kind = kind;
    report.startTime = qint64(std::trunc(nowSeconds()));
}

PassLog::~PassLog()
{
    stopTicker();
}

void PassLog::reportProgress(ProgressSink progressSink)
{
    if (ticker.joinable())
        return;
    // Set before the thread starts, since tick() calls sink without testing it.
    sink = std::move(progressSink);
    ticker = std::thread([this]() { tick(); });
}

PassProgress PassLog::snapshot() const
{
    PassProgress p;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        p = state;
    }
    // The counters are read one by one without a lock, so a snapshot taken during a step may count
    // the item but not yet its bytes.
    p.itemsDone = itemsDone.load(std::memory_order_relaxed);
    p.bytesDone = bytesDone.load(std::memory_order_relaxed);
    p.itemsTotal = itemsTotal.load(std::memory_order_relaxed);
    p.bytesTotal = bytesTotal.load(std::memory_order_relaxed);
    return p;
}

void PassLog::tick()
{
    std::unique_lock<std::mutex> wait(tickLock);
    for (;;) {
        tickWake.wait_for(wait, std::chrono::milliseconds(kProgressMSecs), [this]() { return ending; });
        if (ending)
            return;
        // Released while sending, so that stopTicker() can set ending even during a slow sink. The
        // wait tests ending before it sleeps, so a stop set meanwhile is seen at once.
        wait.unlock();
        {
            // Taken and sent under one lock, so that no report overtakes a later one.
            std::lock_guard<std::mutex> sending(sinkLock);
            // sinkLock keeps beginPhase() out, so the snapshot and the serial read after it belong
            // to the same phase. The sink runs under this lock and must not call beginPhase() or
            // finish().
            const PassProgress p = snapshot();
            int serial;
            {
                std::lock_guard<std::mutex> hold(stateLock);
                serial = phaseSerial;
            }
            // The serial tells a new phase from an old one with equal counts: a phase still at 0
            // items after one that ended at 0 is reported too.
            if (serial != sentSerial || p.itemsDone != sentItems || p.bytesDone != sentBytes) {
                sink(p);
                sentSerial = serial;
                sentItems = p.itemsDone;
                sentBytes = p.bytesDone;
                // The next step names itself: the item shown is one being worked on, at no cost to
                // the steps in between.
                wantCurrent.store(true, std::memory_order_relaxed);
            }
        }
        wait.lock();
    }
}

void PassLog::stopTicker()
{
    if (!ticker.joinable())
        return;
    {
        // Set under tickLock, or the ticker could test ending, miss the change and the wake-up,
        // and sleep out its full interval.
        std::lock_guard<std::mutex> hold(tickLock);
        ending = true;
    }
    tickWake.notify_all();
    ticker.join();
}

// The caller holds sinkLock, which guards the sent values, but not stateLock, which is taken here.
// A state the ticker has already sent is not sent twice.
void PassLog::flushPhase()
{
    if (!sink)
        return;
    const PassProgress p = snapshot();
    if (!hasTotals(p))
        return;
    int serial;
    {
        std::lock_guard<std::mutex> hold(stateLock);
        serial = phaseSerial;
    }
    if (serial == sentSerial && p.itemsDone == sentItems && p.bytesDone == sentBytes)
        return;
    sink(p);
    sentSerial = serial;
    sentItems = p.itemsDone;
    sentBytes = p.bytesDone;
}

void PassLog::beginPhase(Phase phase, qint64 itemsTotal, qint64 bytesTotal)
{
    std::lock_guard<std::mutex> sending(sinkLock);
    // Must come before the reset, which wipes the state it sends, and before stateLock is taken,
    // as that mutex cannot be locked twice by one thread.
    flushPhase();
    std::lock_guard<std::mutex> hold(stateLock);
    state = PassProgress();
    state.phase = phase;
    ++phaseSerial;
    itemsDone.store(0, std::memory_order_relaxed);
    bytesDone.store(0, std::memory_order_relaxed);
    this->itemsTotal.store(itemsTotal, std::memory_order_relaxed);
    this->bytesTotal.store(bytesTotal, std::memory_order_relaxed);
}

void PassLog::expect(qint64 items, qint64 bytes)
{
    itemsTotal.fetch_add(items, std::memory_order_relaxed);
    bytesTotal.fetch_add(bytes, std::memory_order_relaxed);
}

void PassLog::step(const QString &path, qint64 bytes)
{
    itemsDone.fetch_add(1, std::memory_order_relaxed);
    if (bytes != 0)
        bytesDone.fetch_add(bytes, std::memory_order_relaxed);
    // The plain load keeps the usual step cheap; the exchange lets just one of several threads win
    // the right to name its item.
    if (wantCurrent.load(std::memory_order_relaxed) && wantCurrent.exchange(false)) {
        std::lock_guard<std::mutex> hold(stateLock);
        state.current = path;
    }
}

void PassLog::copied(const QString &path, qint64 bytes)
{
    // Runs on over the whole pass, whereas beginPhase() sets bytesDone back to 0.
    bytesCopied.fetch_add(bytes, std::memory_order_relaxed);
    step(path, bytes);
}

void PassLog::notBackedUp(const QString &path, Operation operation, Reason reason, const QString &systemError)
{
    // A copy that found the disk full cannot be the only one: the pass as a whole failed.
    if (operation == Operation::Copy && reason == Reason::NoSpace)
        failPass(Reason::NoSpace, copyRoot);
    {
        std::lock_guard<std::mutex> hold(itemLock);
        // fetch_add returns the count before this failure: with a limit of 3, the failures that
        // get 0, 1 and 2 are listed, and later ones are only counted.
        if (failedCount.fetch_add(1) < kFailedItemsKept)
            report.items.append({path, operation, reason, systemError});
    }
    step(path);
}

PassLog::Cause PassLog::lastFailure()
{
    const fs::Failure failure = fs::lastFailure();
    return {reasonOf(failure), failure == fs::Failure::None ? QString() : fs::lastFailureText()};
}

void PassLog::notBackedUp(const QString &path, Operation operation)
{
    notBackedUp(path, operation, lastFailure());
}

void PassLog::failPass(Reason reason, const QString &path)
{
    std::lock_guard<std::mutex> hold(itemLock);
    // The sentence doubles as the mark of a failed pass: hasFailed() and finish() test it too.
    if (!report.failure.isEmpty())
        return;
    report.failure = failureSentence(reason, path);
    report.failureReason = reason;
    report.failurePath = path;
}

bool PassLog::hasFailed() const
{
    std::lock_guard<std::mutex> hold(itemLock);
    return !report.failure.isEmpty();
}

void PassLog::setCounts(int newItems, int changedItems, int deletedItems)
{
    std::lock_guard<std::mutex> hold(itemLock);
    report.newItems = newItems;
    report.changedItems = changedItems;
    report.deletedItems = deletedItems;
}

void PassLog::setRemovalsPlanned(qint64 entries, qint64 bytes)
{
    std::lock_guard<std::mutex> hold(itemLock);
    report.removalsPlanned = entries;
    report.removalBytesPlanned = bytes;
}

void PassLog::setRemovalsDone(qint64 entries)
{
    std::lock_guard<std::mutex> hold(itemLock);
    report.removalsDone = entries;
}

void PassLog::setMoved(int entries)
{
    std::lock_guard<std::mutex> hold(itemLock);
    report.movedItems = entries;
}

void PassLog::warnPass(const QString &sentence)
{
    std::lock_guard<std::mutex> hold(itemLock);
    if (report.warning.isEmpty())
        report.warning = sentence;
}

void PassLog::addCounts(int newItems, int changedItems, int deletedItems)
{
    // Adds to what setCounts() stored: 3 new items, then 2 more, make 5. A setCounts() call
    // afterwards would replace the sum.
    std::lock_guard<std::mutex> hold(itemLock);
    report.newItems += newItems;
    report.changedItems += changedItems;
    report.deletedItems += deletedItems;
}

void PassLog::setSkipped(const SkipCounts &skipped)
{
    std::lock_guard<std::mutex> hold(itemLock);
    report.skipped = skipped;
}

PassReport PassLog::finish(bool stopped)
{
    // Joined before sinkLock is taken, because the ticker may need that lock to end its round.
    // After this no tick can follow the final state.
    stopTicker();
    {
        std::lock_guard<std::mutex> sending(sinkLock);
        flushPhase();
    }
    std::lock_guard<std::mutex> hold(itemLock);
    PassReport done = report;
    done.endTime = qint64(std::trunc(nowSeconds()));
    done.failedCount = failedCount.load();
    done.bytesCopied = bytesCopied.load();
    // The order decides: a stopped pass with 3 failed items is Cancelled, not Warning, and a
    // failure of the whole pass outranks both. A warning sentence alone is enough to rule out
    // Success.
    if (!done.failure.isEmpty())
        done.outcome = Outcome::Failed;
    else if (stopped)
        done.outcome = Outcome::Cancelled;
    else if (done.failedCount > 0 || !done.warning.isEmpty())
        done.outcome = Outcome::Warning;
    else
        done.outcome = Outcome::Success;
    return done;
}
