#pragma once
#include "engine/ScanFilter.h"
#include "store/TaskRecord.h"

#include <QStringList>

#include <memory>

class PassLog;
class RemoteRoots;
struct MovedPaths;

// What one pass works from, made once as it begins and handed to each of its phases: the task
// record as the pass took it, the filter of its settings and what the record says of its roots.
struct PassPlan {
    TaskRecord task;
    // makeScanFilter(task): the filter of the walk, and of the copy's test of a file again.
    ScanFilter filter;
    // The source folder is absolute (isUsableRoot), the copy folder too or a folder on a server
    // (isUsableCopyRoot); otherwise the pass lists, copies, deletes and records nothing.
    bool usableRoots = false;
    // Contents are compared by their digests.
    bool md5Mode = false;
    // The whole walked tree is copied: a full pass, or the first pass of a task, which fills an
    // empty copy folder whatever the scan mode says.
    bool fullCopy = false;
    // The folders the walk of the source never enters: the copy folder, the version folder and the
    // data folder.
    QStringList fenced;
    // Where the phases tell what they could not back up and how far they are; the worker's pass
    // sets it, a plan made elsewhere has none.
    PassLog *log = nullptr;
    // What the pass moved within the copy folder, for the version step; set by the worker's pass.
    MovedPaths *moved = nullptr;
    // The server of the copy and version folders when either is on one (sftp://), shared by the copies
    // of the plan; null otherwise.
    std::shared_ptr<RemoteRoots> remote;
    // The copy folder is on a server: no trash, no mounts, nothing of this machine's paths.
    bool remoteCopy = false;
};

PassPlan makePassPlan(const TaskRecord &task);
