#pragma once
#include "engine/Listing.h"
#include "engine/PassReport.h"
#include "platform/FileSystem.h"

#include <QString>

struct RestoreRequest;

// The folders a restore reads from and writes into, opened as a pass opens a task's folders (see
// openTaskFolder): the point's folder (the copy folder, or the version's folder in the task's
// version folder, never through a link of another user) and the target folder; and the identities
// of the task's copy and version folders, which no restore writes into.
struct RestoreRoots {
    fs::Dir point;
    fs::Dir target;
    FencedFolders kept;
    // Nothing may be restored: why, and the path it concerns (restoreFailureSentence makes the user's
    // sentence of them).
    bool failed = false;
    Reason reason = Reason::Other;
    QString path;
};

// Opens the folders of request. It fails when the point or the target cannot be reached or only
// through a link of another user, when the target lies inside the copy or version folder, and when a
// restore to the original place finds the target empty while the point holds items: as a pass
// refuses an empty source, a drive not plugged in must not get the files on the disk under it
// (another folder can still be chosen).
RestoreRoots openRestoreRoots(const RestoreRequest &request);

// Whether the open folder is one of kept (the copy or version folder, by identity).
bool isKeptFolder(const fs::Dir &dir, const FencedFolders &kept);
