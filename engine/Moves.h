#pragma once
#include "engine/ChangeSets.h"
#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "engine/PassResult.h"

#include <QByteArray>
#include <QHash>

#include <atomic>

class SnapshotWriter;

// What the moves of a pass changed in the copy folder, for the version step: where each moved item
// stood before, so that a new version shares its file with the previous version's file at the old
// path.
struct MovedPaths {
    // Folders renamed: new path below the copy folder -> the old one.
    QHash<QByteArray, QByteArray> dirs;
    // Files renamed on their own: new path -> the old one, and the status-change time the copy had
    // before the rename (which sets it anew on some file systems).
    struct File {
        QByteArray from;
        qint64 changedNs = 0;
    };
    QHash<QByteArray, File> files;

    bool isEmpty() const { return dirs.isEmpty() && files.isEmpty(); }
    // Where the item at rel (below the copy folder, now) stood before this pass's moves, and, for a
    // file renamed on its own, its status-change time before it; false when it did not move.
    bool before(const QByteArray &rel, QByteArray &from, qint64 *changedNs = nullptr) const;
};

// Finds the entries that moved in the source since the last pass and moves their copies the same
// way, instead of copying them again and deleting the old ones: a row gone from its path (changes'
// goneRows) whose identity, kind, size and modification time (and, in MD5 mode, digest) are those of
// exactly one new entry of the walk. A folder whose contents came along is one rename; what changed
// inside it stays new or changed for the copy step, what is gone from it for the redundancy step.
//
// Each rename is relative to open folders (the old place's folders opened from the copy folder down,
// never through a link, on the copy folder's file system, never a mount's root), never replaces what
// stands at the new name, and never carries a mount along; the new place's missing folders are made
// as the copy step makes them. A move whose old copy is not what its row says (missing, edited in the
// copy folder, of another kind), or that any of this refuses, is left to the copy and the redundancy
// step. A new place the filters leave out, or one on another file system of the source, has no entry
// of the same identity, so it is never a move.
//
// The moved rows get their new paths, stamps and identities in one transaction (writer); they leave
// changes' deleted rows and new entries; summary lists the renames (at most kSummaryCap) in place of
// those new entries. moved, when given, learns the old places. Returns the rows moved, folders counted
// with what came along.
int moveWithinCopy(const PassPlan &plan, const SourceTree &source, ChangeSets &changes, PassResult &summary,
                   SnapshotWriter &writer, const std::atomic<bool> &stop, MovedPaths *moved = nullptr);
