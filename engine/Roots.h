#pragma once
#include "engine/PassReport.h"
#include "platform/FileSystem.h"

#include <QString>

#include <optional>

class RemoteRoots;
class SourceTree;
struct PassPlan;

// Whether a pass may take path as the root of a tree it reads or writes: only an absolute path. An
// empty or relative one would stand for the current folder, and an empty root put before the
// relative part of a path ("" + "/a/b") names a place below the file-system root.
bool isUsableRoot(const QString &path);

// A failure of a pass as a whole: why, and the folder it concerns (failureSentence makes the
// user's sentence of them).
struct RootFailure {
    Reason reason = Reason::Other;
    QString path;
};

// Why the pass must change nothing at all; nothing when it may go on. A
// source folder that is missing or cannot be read, or that lists nothing at all (before filters)
// while the snapshot holds rows or the copy folder holds items, looks like a drive unplugged or a
// folder moved away: taking it for "everything was deleted" would empty the backup. A copy folder
// that is missing (except on a task's first pass, which makes it), or empty while the snapshot holds
// rows of copied files, looks like an unplugged copy drive: its files must not land on the system
// disk instead. A copy folder on a server is never made: its server unreachable or refusing, or no
// folder there, fails the pass on the first pass too. snapshotHasRows: the snapshot records files
// that reached the copy.
std::optional<RootFailure> passFailure(const PassPlan &plan, const SourceTree &source, bool snapshotHasRows,
                                      bool firstPass);

// A task's folder opened as the pass trusts it, or why it is not.
struct TaskFolder {
    fs::Dir dir;         // open when the folder could be reached
    QString foreignLink; // when refused: the path of the link of another user met on the way
    QString unreachable; // a folder on a server: why it could not be reached (empty: no folder there)
};

// The root folder at path as a pass opens it: a folder on a server (an sftp:// text) through remote
// (not open without one), any other as fs::openFolder opens the path. *why as TaskFolder::unreachable.
fs::Dir openRoot(const QString &path, RemoteRoots *remote, QString *why = nullptr);

// The folder at the absolute path, reached one name at a time from the file-system root
// (fs::openFolderTrusting): a link on the way or at path itself is followed only when it is owned by
// the running user or by root. A link of another user could lead the caller into a folder that user
// could not reach; it is refused (foreignLink tells which) and nothing is opened. dir is also not open
// when the way breaks off. A folder on a server (an sftp:// text) is opened through remote, as openRoot
// opens it.
TaskFolder openTaskFolder(const QString &path, RemoteRoots *remote = nullptr);
