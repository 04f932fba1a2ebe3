/*
 * Keeps files that are still being written out of a pass. waitForYoung sleeps until the newest
 * entries of a walk have aged, leaveWriting compares their stamps with a later walk and drops the
 * files that changed, and addSettled merges a change set into the pass's summary and totals. The
 * change sets hold indexes into the settled tree, so they must come from that same tree.
 * leaveWriting also lowers the count that addSettled adds up, so it has to run first.
 */
#include "engine/Settling.h"

#include "common/Clock.h"
#include "engine/Comparison.h"
#include "engine/PassLog.h"

#include <algorithm>
#include <unordered_set>

namespace {

// Entries born less than this long ago are too young for a walk (as isYoung has it).
constexpr qint64 kYoungMSecs = 2000;

QString pathOf(const SourceTree &tree, const QByteArray &relative)
{
    return tree.rootText() + QLatin1Char('/') + fs::decodeName(relative);
}

} // namespace

bool waitForYoung(const SourceTree &walked, const std::atomic<bool> &stop)
{
    if (walked.young().empty())
        return false;
    qint64 youngest = 0;
    for (const SourceTree::YoungEntry &y : walked.young())
        youngest = qMax(youngest, fs::msecsOf(y.birthNs));
    const qint64 now = Clock::currentMSecsSinceEpoch();
    // A youngest entry born 500 ms ago asks for 1500 ms more. The second bound caps the wait, so a
    // birth time in the future cannot hold the pass up.
    Clock::waitUntil(qMin(youngest + kYoungMSecs, now + kSettleWaitMSecs), stop);
    // False covers both nothing to wait for and a raised stop.
    return !stop;
}

void leaveWriting(const SourceTree &first, const SourceTree &settled, ChangeSets &changes, PassLog &log)
{
    std::unordered_set<qint32> writing;
    for (const SourceTree::YoungEntry &y : first.young()) {
        // Folders are not compared, and a file gone from the settled tree has no index; both are
        // passed over.
        const qint32 at = y.isDir ? -1 : settled.find(y.relative);
        if (at < 0 || settled.entry(at).isDir)
            continue;
        const FileStamp &now = settled.entry(at).stamp;
        if (now.editTime != y.stamp.editTime || now.fileSize != y.stamp.fileSize)
            writing.insert(at);
    }
    const auto isWriting = [&writing](qint32 i) { return writing.count(i) > 0; };
    const size_t before = changes.newFiles.size() + changes.changedFiles.size();
    changes.newFiles.erase(std::remove_if(changes.newFiles.begin(), changes.newFiles.end(), isWriting),
                           changes.newFiles.end());
    changes.changedFiles.erase(std::remove_if(changes.changedFiles.begin(), changes.changedFiles.end(),
                                              [&](const ChangedEntry &c) { return isWriting(c.entry); }),
                               changes.changedFiles.end());
    // Lowered by what was erased: 5 entries before and 3 left take 2 off, so count still matches
    // the lists.
    changes.count -= int(before - changes.newFiles.size() - changes.changedFiles.size());
    for (const qint32 at : writing)
        log.notBackedUp(settled.path(at), Operation::Copy, Reason::Writing);
    // Entries young in the settled walk have had no later look to compare with, so they are logged
    // as being written too. They carry a relative name instead of an index, hence pathOf.
    for (const SourceTree::YoungEntry &y : settled.young())
        log.notBackedUp(pathOf(settled, y.relative), Operation::Copy, Reason::Writing);
}

void addSettled(const ChangeSets &found, const SourceTree &settled, PassResult &summary, PassTotals &totals)
{
    summary.count += found.count;
    const auto add = [&settled](QStringList &list, qint32 entry) {
        if (list.size() < kSummaryCap)
            list.append(settled.path(entry));
    };
    for (const qint32 i : found.newFiles)
        add(summary.newFiles, i);
    for (const ChangedEntry &c : found.changedFiles)
        add(summary.changedFiles, c.entry);
    for (const qint32 i : found.newDirs)
        add(summary.newDirs, i);
    for (const ChangedEntry &c : found.changedDirs)
        add(summary.changedDirs, c.entry);
    // Counted from the whole change set, so the totals go on rising after the summary lists have
    // reached kSummaryCap.
    const PassTotals more = passTotals(found);
    totals.newFiles += more.newFiles;
    totals.changedFiles += more.changedFiles;
    totals.newDirs += more.newDirs;
    totals.changedDirs += more.changedDirs;
    totals.deleted += more.deleted;
}
