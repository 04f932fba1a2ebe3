#pragma once
#include "engine/ChangeSets.h"
#include "engine/CopyFolders.h"
#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "engine/ScanFilter.h"

#include <QHash>
#include <QString>
#include <atomic>

class QCryptographicHash;

// What a copy reports about the files it was asked to watch: which of them landed, with the MD5 of
// the copied content where it was wanted (taken from the copy's own read).
struct CopyLog {
    QHash<QString, bool> watched;   // source path -> whether its MD5 is wanted
    QHash<QString, QString> landed; // source path -> MD5 (empty when not wanted)
};

// Copies the content of source (open, not read yet) into a new file name inside folder: written
// without a name (or under its temporary name) and given the name only once it is complete, so that
// name is always either the old or the new copy. The copy gets source's permission bits (setuid and
// setgid only when rules keep owners, and then after its owner and group), and its modification and
// access times, before it is named; a file system that cannot store a mode or an owner does not fail
// the copy. A link standing at name is replaced as the link itself, never written through. Stops
// between pieces on stop, leaving name as it was. digest, when given, is fed the content as it is
// copied. False on failure, with the reason left for fs::lastFailure.
bool copyFileInto(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                  const std::atomic<bool> &stop, QCryptographicHash *digest = nullptr);

// copyFileInto for the file src into the folder of dst (both paths; the folder taken as it is found).
bool copyFileTo(const QString &src, const QString &dst, const std::atomic<bool> &stop,
                QCryptographicHash *digest = nullptr);

// Copies the files of tree, a walk of src, to the same places below dst, in walk order and on a few
// threads: dst is made when missing, a folder below it only when a file is copied into it (through
// CopyFolders: never through a link, its mode once it is filled), and the leftovers of copies cut off
// by a crash are removed from each such folder first. A file that is gone or born anew since the walk
// is left to the next pass. Ends early (within about a second) on stop.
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
