#pragma once
#include "engine/ScanFilter.h"
#include "store/TaskRecord.h"

// What one pass works from, made once as it begins and handed to each of its phases: the task
// record as the pass took it, the filter of its settings and what the record says about its roots.
struct PassPlan {
    TaskRecord task;
    ScanFilter filter;       // makeScanFilter(task): the walk's filter, and the copy's test again
    bool usableRoots = false; // source and copy folder both absolute (isUsableRoot): otherwise the
                              // pass lists, copies, deletes and records nothing
    bool md5Mode = false;     // contents are compared by digest
    bool fullCopy = false;    // the whole walked tree is copied: a full pass, or a task's first
                              // pass, which fills an empty copy folder whatever the scan mode says
};

PassPlan makePassPlan(const TaskRecord &task);
