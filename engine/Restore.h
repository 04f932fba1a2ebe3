#pragma once
#include "engine/PassLog.h"
#include "engine/PassReport.h"
#include "engine/RestorePoints.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

// Bringing files back from a kept state: a set of files and folders of one point (the copy folder or a
// version) is written into a target folder. Nothing in the target is ever deleted, and nothing is
// written outside it: every step below the target folder and below the point's folder works relative
// to open folders and never through a link (the target folder itself, as the user named it, may be
// one). Each file is written without a name (or under a temporary one) and named only once it is
// complete, with its modification time and mode; folders made get their mode once they are filled.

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
    // True: each item goes to its own relative path below target (the original place), the folders on
    // the way made where missing. False: each goes directly into target under its own name (the whole
    // folder: its contents).
    bool keepPaths = true;
    ExistingFiles existing = ExistingFiles::Skip;
    // Folders no restore may write into: the task's copy folder and version folder.
    QStringList keptRoots;
};

// One step of a restore: a folder to make or a file to write, with its path below the point's folder
// and its path below the target, both in the file system's bytes ("a/b"; "" is the folder itself).
struct RestoreStep {
    QByteArray from;
    QByteArray to;
    bool isDir = false;
    bool replaces = false; // a file stood at to when planned, and is replaced as chosen
    qint64 size = 0;
    quint32 mode = 0; // of a folder: given once it is filled
    quint32 uid = 0;
    quint32 gid = 0;
};

// What a restore will do, as things stand when it is planned: its steps (each folder before what it
// holds, a folder's files before its sub-folders), the files and bytes it writes, and the items it
// leaves, each with why.
struct RestorePlan {
    RestoreRequest request;
    std::vector<RestoreStep> steps;
    qint64 files = 0;    // files written
    qint64 bytes = 0;    // their bytes
    qint64 replaced = 0; // of them, files that replace one standing there
    QList<FailedItem> left; // the items not restored (the first kFailedItemsKept)
    int leftCount = 0;      // all of them
    int refusedCount = 0;   // of them, those left for another reason than the choice for existing files
    // Nothing can be restored at all: the reason, with a sentence for the user; the plan has no steps.
    bool failed = false;
    Reason failureReason = Reason::Other;
    QString failure;
    QString failurePath;
};

// Finds what restoring the request writes, reading the point and the target without changing
// anything. Ends early on stop (a plan then cut short has failed with no reason).
RestorePlan planRestore(const RestoreRequest &request, const std::atomic<bool> &stop);

// Carries the plan out, each step checked again as it is made: a file that appeared since the plan
// is left (or replaced, as chosen), a link that appeared on the way is refused. Progress goes to sink
// (at most about ten times a second, from a thread of its own) when one is given. The report: kind
// Restore, outcome Success also when files were skipped as chosen, Warning when some item could not
// be restored, Failed when the plan failed, Cancelled on stop (within about a second, also inside a
// large file); newItems the files written anew, changedItems those replaced, bytesCopied their bytes,
// the items not restored with their reasons (those of the plan first).
PassReport runRestore(const RestorePlan &plan, const std::atomic<bool> &stop, PassLog::ProgressSink sink = {});
