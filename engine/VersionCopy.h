#pragma once
#include "platform/FileSystem.h"

struct MovedPaths;

#include <QString>
#include <atomic>

// How the files of a version came to be there.
struct VersionCopyCounts {
    qint64 linked = 0; // a second name of the previous version's file
    qint64 cloned = 0; // a clone of the copy folder's file
    qint64 copied = 0; // byte for byte
    qint64 links = 0;  // symbolic links, copied as links
    qint64 linksNotKept = 0; // symbolic links the version's file system cannot hold (exFAT)
    qint64 compared = 0; // of linked: written anew since the previous version, same bytes
};

// What a version copy ended with: complete, stopped, or failed with the sentence that says why.
struct VersionCopyOutcome {
    bool complete = false;
    bool stopped = false;
    QString failure;
    VersionCopyCounts counts;
};

// The version a new one may share files with: its open folder, and the time (the file system's
// clock, in nanoseconds) at which its copy began. A file of the copy folder whose status last
// changed before that time was already in the copy folder, as it is now, when that version copied
// it.
struct PreviousVersion {
    const fs::Dir *root = nullptr; // none: nothing to share
    qint64 stampNs = 0;
    // What this pass moved in the copy folder: a moved file is compared with (and shares) the
    // previous version's file at its old path, by its status-change time before the move.
    const MovedPaths *moved = nullptr;
};

// Gives the open folder of a version the owner (where the system allows it), the permissions and the
// times of st, the status of the original as the caller saw it; set-user and set-group bits go where
// the owner or group does not follow. A file system that keeps no owner or mode (exFAT) is no
// failure; false when the times cannot be given.
bool giveStatus(const fs::Dir &dir, const fs::Status &st);

// Copies the whole copy folder (copyRoot, whose path copyPath serves only the failure sentence)
// into the empty folder versionRoot, on a few threads: every file whatever the task's filters say,
// symbolic links as links (never followed: nothing outside the copy folder is ever read; where the
// version's file system keeps no links they are left out and counted), folders
// only where something lands in them, with the owner, permissions and times of the copy folder's
// (the root's own status is the caller's). A file whose size, modification time, permissions, owner
// and group equal those of the same path in the previous version (its old path, for a file this pass
// moved), and that no pass has touched since that version copied it or whose bytes equal that
// version's file (read once, for a file written anew since), becomes a second name of that
// version's file; any other file is cloned where the file system clones, else copied. The leftovers of copies cut off by a crash are no
// backed-up data and are left out. Ends early, within about a second, on stop or at the first
// failure; what versionRoot then holds is the caller's to remove.
VersionCopyOutcome copyIntoVersion(const QString &copyPath, const fs::Dir &copyRoot, const fs::Dir &versionRoot,
                                   const PreviousVersion &previous, const std::atomic<bool> &stop);
