#pragma once
#include "engine/ChangeSets.h"
#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "engine/ScanFilter.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <vector>

class PassLog;
class QCryptographicHash;

// What a copy reports about the files of the pass's walk it was asked to watch, by entry: which of
// them landed, with the MD5 of the copied content where it was wanted (taken from the copy's own read).
struct CopyLog {
    enum Want : quint8 { NotWatched = 0, Watched = 1, WithDigest = 2 };
    std::vector<quint8> want;    // per entry of the walk
    std::vector<quint8> landed;  // per entry: 1 once its copy landed
    QHash<qint32, QString> digests; // entry -> MD5 (only where it was wanted)
    // Told of every file copied and every one that could not be, when given.
    PassLog *pass = nullptr;

    bool hasLanded(qint32 entry) const { return entry >= 0 && size_t(entry) < landed.size() && landed[size_t(entry)]; }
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
// gone or born anew since the walk is left to the next pass, and one the walk could not read is left
// as its copy stands. Ends early (within about a second) on stop.
void copyTree(const SourceTree &tree, const QString &src, const QString &dst, const std::atomic<bool> &stop,
              CopyLog *log = nullptr);

// Copies one file to the same relative place under dstRoot (both roots absolute); false when
// excluded, failed or stopped.
bool copyOneFile(const QString &src, const QString &srcRoot, const QString &dstRoot, const ScanFilter &filter,
                 const std::atomic<bool> &stop);

// Brings the task's copy folder up to date: every file of source, the pass's walk, when the plan
// copies in full; otherwise the new directories and the new and changed files of the change sets.
// Nothing without usable roots.
void copyChanges(const PassPlan &plan, const ChangeSets &changes, const SourceTree &source,
                 const std::atomic<bool> &stop, CopyLog *log);
