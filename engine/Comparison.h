#pragma once
#include "engine/ChangeSets.h"
#include "engine/Listing.h"
#include "engine/PassResult.h"
#include "store/SnapshotTable.h"

#include <atomic>
#include <memory>

class PassLog;

// How many entries each published list of a pass summary holds at most.
constexpr int kSummaryCap = 100;

// Sorts every snapshot row and every entry of the walk into new, changed, unchanged or deleted, as
// the rows stream by: it keeps only what the pass needs (ids of deleted rows, changed entries with
// their row ids, the first rows for the summary), never the rows themselves. In info mode the stamps
// of the walk are compared; in MD5 mode the digests the walk read (SourceTree::digests): a file
// without one is changed, and a row whose file is still being read waits aside until the end. An entry the walk could not read (a file that is unreadable or behind a link of
// another user, anything below a folder that could not be listed) keeps its rows: neither deleted nor
// changed, and never new.
class SnapshotComparison
{
public:
    // rowParts: how many parts the rows come in (streamSnapshotRows), each from one thread. pass,
    // when given, hears how far the digests are.
    SnapshotComparison(const SourceTree &tree, bool md5Mode, bool fullScan, int rowParts,
                       const std::atomic<bool> &stop, PassLog *pass = nullptr);
    ~SnapshotComparison();
    SnapshotComparison(const SnapshotComparison &) = delete;
    SnapshotComparison &operator=(const SnapshotComparison &) = delete;

    // Takes one row of part part; false once the stop flag is raised.
    bool take(int part, const SnapshotRowView &row);
    // The rows could not all be read: finish fails.
    void rowsLost();
    // Once every row is taken: the change sets, and the capped summary for the window. False when a
    // stop cut the comparison short or rows were lost (then neither is complete).
    bool finish(ChangeSets &changes, PassResult &summary);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The whole comparison of the pass: every row of the task's table main on connectionName, streamed.
// False when stopped or when the table could not be read (the pass then changes nothing).
bool compareWithSnapshot(const QString &connectionName, const SourceTree &tree, bool md5Mode, bool fullScan,
                         const std::atomic<bool> &stop, ChangeSets &changes, PassResult &summary,
                         PassLog *pass = nullptr);
