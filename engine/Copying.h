#pragma once
#include "engine/ChangeSets.h"
#include "engine/CopyFolders.h"
#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "engine/ScanFilter.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <vector>

class PassLog;
class RemoteRoots;
class Md5;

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

// Copies the content of source (open, not read yet) into a new file name inside folder: written
// without a name (or under its temporary name) and given the name only once it is complete, so that
// name is always either the old or the new copy. The copy gets source's permission bits (setuid and
// setgid only when rules keep owners, and then after its owner and group), and its modification and
// access times, before it is named; a file system that cannot store a mode or an owner does not fail
// the copy. A link standing at name is replaced as the link itself, never written through. Stops
// between pieces on stop, leaving name as it was. digest, when given, is fed the content as it is
// copied. Without replace (a restore that must not overwrite), a name taken meanwhile fails the copy
// and keeps what stands there. False on failure, with the reason left for fs::lastFailure.
bool copyFileInto(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                  const std::atomic<bool> &stop, Md5 *digest = nullptr, bool replace = true);

// copyFileInto for the file src into the folder of dst (both paths; the folder taken as it is found).
// bytes, when given, gets the size of the content copied.
bool copyFileTo(const QString &src, const QString &dst, const std::atomic<bool> &stop,
                Md5 *digest = nullptr, qint64 *bytes = nullptr);

// The status of the source folders for CopyFolders, from the walk's entries (the root's asked of the
// file system).
SourceRights rightsOf(const SourceTree &tree);

// Copies the files of tree, a walk of src, to the same places below dst, in walk order and on a few
// threads: dst is made when missing, a folder below it only when a file is copied into it (through
// CopyFolders: never through a link, its mode once it is filled), and the leftovers of copies cut off
// by a crash are removed from each such folder first. A file that is gone or born anew since the walk
// is left to the next pass, and one the walk could not read is left as its copy stands. dst on a
// server is reached through remote. With keepEqual a copy that already is the file's (isEqualCopy)
// stays as it stands, except where the copy folder folds case (there it might carry the name as it
// was before a rename that changed only case). Ends early (within about a second) on stop.
void copyTree(const SourceTree &tree, const QString &src, const QString &dst, const std::atomic<bool> &stop,
              CopyLog *log = nullptr, RemoteRoots *remote = nullptr, bool keepEqual = false);

// Brings the task's copy folder up to date: every file of source, the pass's walk, when the plan
// copies in full; otherwise the new directories and the new and changed files of the change sets.
// A full copy with versions on into a copy folder of this machine reads the copies already equal to
// their files instead of writing them again (copyTree's keepEqual): each still ends byte for byte its file's, and the version made next
// shares it with the version before as after a differential pass. Nothing without usable roots.
void copyChanges(const PassPlan &plan, const ChangeSets &changes, const SourceTree &source,
                 const std::atomic<bool> &stop, CopyLog *log);
