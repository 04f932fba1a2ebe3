#pragma once
#include "engine/ChangeSets.h"
#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "engine/ScanFilter.h"

#include <QHash>
#include <QString>
#include <atomic>

class PassLog;
class QCryptographicHash;

// What a copy reports about the files it was asked to watch: which of them landed, with the MD5 of
// the copied content where it was wanted (taken from the copy's own read).
struct CopyLog {
    QHash<QString, bool> watched;   // source path -> whether its MD5 is wanted
    QHash<QString, QString> landed; // source path -> MD5 (empty when not wanted)
    // Told of every file copied and every one that could not be, when given.
    PassLog *pass = nullptr;
};

// True for the name of a file that a copy writes before renaming it over its destination.
bool isCopyTempName(const QString &fileName);

// Copies src's content to dst through a temporary file in dst's folder, renamed over dst at the end,
// so that dst is always either the old or the new copy. Keeps src's modification time and
// permissions. Stops between pieces on stop, leaving dst as it was. digest, when given, is fed the
// content as it is copied; bytes, when given, the size of the content copied.
bool copyFileTo(const QString &src, const QString &dst, const std::atomic<bool> &stop,
                QCryptographicHash *digest = nullptr, qint64 *bytes = nullptr);

// Copies the files of tree, a walk of src, to the same places below dst, in walk order and on a few
// threads: dst is made when missing, a folder below it only when a file is copied into it, and the
// leftovers of copies cut off by a crash are removed from each such folder first. A file that is
// gone or born anew since the walk is left to the next pass. Ends early (within about a second) on stop.
void copyTree(const SourceListing &tree, const QString &src, const QString &dst, const std::atomic<bool> &stop,
              CopyLog *log = nullptr);

// Copies one file to the same relative place under dstRoot (both roots absolute); false when
// excluded, failed or stopped.
bool copyOneFile(const QString &src, const QString &srcRoot, const QString &dstRoot, const ScanFilter &filter,
                 const std::atomic<bool> &stop, CopyLog *log = nullptr);

// Brings the task's copy folder up to date: every file of source, the pass's walk, when the plan
// copies in full; otherwise the new directories and the new and changed files of the change sets.
// Nothing without usable roots.
void copyChanges(const PassPlan &plan, const ChangeSets &changes, const SourceListing &source,
                 const std::atomic<bool> &stop, CopyLog *log);
