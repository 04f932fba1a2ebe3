#pragma once
#include "store/SnapshotEntry.h"

#include <QList>
#include <QStringList>

// What the comparison of one pass found, uncapped: the lists the snapshot update and the copy
// work from. The window gets the capped PassResult instead.
struct ChangeSets {
    int count = 0; // the update count, as the published summary has it
    QStringList newFiles;
    QStringList changedFiles;
    QStringList newDirs;
    QStringList changedDirs;
    QList<SnapshotEntry> deletedRows;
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
