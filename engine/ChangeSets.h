#pragma once
#include <QtGlobal>

#include <vector>

// A changed entry of the source tree with the id of the row it differs from.
struct ChangedEntry {
    qint32 entry = -1;
    qint64 rowId = 0;
};

// What the comparison of one pass found, uncapped, as entries of the pass's SourceTree: what the
// snapshot update and the copy work from. The window gets the capped PassResult instead.
struct ChangeSets {
    int count = 0;                          // the update count, as the published summary has it
    std::vector<qint32> newFiles;           // walk order
    std::vector<ChangedEntry> changedFiles; // row order, one per differing row
    std::vector<qint32> newDirs;            // walk order
    std::vector<ChangedEntry> changedDirs;  // row order
    std::vector<qint64> deletedRows;        // ids of rows whose path is gone from the source
};

// The sizes of a pass's change sets, for tools that report on passes.
struct PassTotals {
    int newFiles = 0;
    int changedFiles = 0;
    int newDirs = 0;
    int changedDirs = 0;
    int deleted = 0;
};
PassTotals passTotals(const ChangeSets &changes);
