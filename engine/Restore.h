#pragma once
#include "engine/RestorePoints.h"
#include "platform/FileSystem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

// Bringing files back from a kept state: a set of files and folders of one point (the copy folder or a
// version) is written into a target folder. Nothing in the target is ever deleted, and nothing is
// written outside it: every step below the target folder and below the point's folder works relative
// to open folders and never through a link. Each file is written under a temporary name (or without
// a name) and renamed into place once complete, with its modification time and mode.

// What to do with a file that stands in the target already.
enum class ExistingFiles {
    Skip,         // leave it, and list it as skipped
    ReplaceOlder, // replace it only when its modification time is older than the kept file's
    Replace,      // replace it
};

// What to restore, from where, to where.
struct RestoreRequest {
    RestorePoint point;
    QStringList items; // relative to the source folder (and so to the point's folder); "" the whole folder
    QString target;    // an absolute folder: the task's source folder, or one the user picked
    // True: each item goes to its own relative path below target (the original place). False: each
    // goes directly into target under its own name (the whole folder: its contents).
    bool keepPaths = true;
    ExistingFiles existing = ExistingFiles::Skip;
};

// Why an item was not restored.
enum class RestoreReason {
    Exists,       // a file stands there and was left as chosen
    NewerExists,  // a file no older than the kept one stands there
    NotKept,      // the point holds no file or folder at the path
    KeptLink,     // the point holds a link there: never restored, never followed
    TargetLink,   // a link stands in the target on the way or at the name: refused
    TargetBlocked, // something of another kind (a folder where a file goes, or the reverse) stands there
    Failed,       // the file system refused: see failure
};

// One item not restored: its path relative to the source folder, and why.
struct RestoreMiss {
    QString path;
    RestoreReason reason = RestoreReason::Failed;
    fs::Failure failure = fs::Failure::None; // for Failed
    QString systemText;                      // the system's own words for a failure
};
