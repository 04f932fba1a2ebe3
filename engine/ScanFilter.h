#pragma once
#include "store/TaskRecord.h"

#include <QStringList>

// What a walk of the source tree leaves out, built from a task's settings.
struct ScanFilter {
    QStringList admitExts;   // lower case, no dot; empty = no admit test
    QStringList excludeExts; // lower case, no dot; empty = no suffix exclusion
    bool excludeShortcuts = false; // .lnk files, counted apart from the suffixes
    bool excludeHidden = false;
    bool excludeSub = false;
    QStringList excludedDirs;
    QStringList excludedFiles;
    bool active = false; // false: the inactive filter, which lists everything
};

ScanFilter makeScanFilter(const TaskRecord &record);
