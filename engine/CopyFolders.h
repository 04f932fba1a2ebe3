#pragma once
#include "engine/JobPool.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class RemoteRoots;

// The permission bits a copy of an item with the source's bits mode gets: all of them when the pass
// gives copies the source's owner (run as root), otherwise all but setuid and setgid, which would
// grant the pass's own user's rights to whoever runs the copy.
quint32 copyMode(quint32 mode, bool keepOwners);

// What a copy keeps of its source, fixed once per copy root: owners only when the pass runs as root,
// permission bits only where the copy's file system stores them (not vfat or exFAT).
struct CopyRules {
    bool keepOwners = false;
    bool keepModes = true;
};

// The status (mode, uid, gid) of the source folder at rel below the source root, rel in the file
// system's bytes with "/" between names ("" for the root itself); false when it is not known.
using SourceRights = std::function<bool(QByteArrayView rel, fs::Status &out)>;

// The folders below a copy root that a pass writes into, each opened relative to its parent and never
// through a link, so that a folder swapped for a link while the pass works leads nowhere: a file is
// then written into the folder that was opened, wherever it has been moved, or fails. Made for one
// thread (the one that queues the copies); the folders it hands out may be used on any.
//
// A folder is made private (0700) and gets its source's mode (and owner, as root) only once the pass
// is done with it, as rsync -a does, so that a read-only source folder does not block its own
// filling. A pass not run as root opens up a folder of the copy that its owner cannot write or
// enter for as long as it works in it and then gives it its source's mode again, so a 0555 folder
// never blocks later passes.
class CopyFolders
{
public:
    // rootPath: the copy root, a path the user chose (links followed for the root itself), or a folder
    // on a server reached through remote (never made). With create, a missing local root is made with
    // its parents. rights: the source folders' status, for their modes.
    CopyFolders(const QString &rootPath, bool create, SourceRights rights, RemoteRoots *remote = nullptr);
    // Gives every folder worked in its final mode (finish).
    ~CopyFolders();
    CopyFolders(const CopyFolders &) = delete;
    CopyFolders &operator=(const CopyFolders &) = delete;

    // The folder rel below the root ("" for the root; names separated by "/", in the file system's
    // bytes), every missing folder on the way made. A link standing on the way is replaced by a real
    // folder; anything else that is no folder fails the call. Leftovers of copies cut off by a crash
    // are removed from each folder as it is opened. Null on failure.
    std::shared_ptr<const fs::Dir> folder(QByteArrayView rel);
    // The rules for copies into this root (its file system probed when the root is first opened).
    const CopyRules &rules();
    // Gives every folder made or opened up its final mode, deepest first. Call once no copy into
    // them is running any more; folder() may be used again afterwards.
    void finish();

private:
    // One open folder on the way from the root to the one handed out last, with what it gets once
    // the pass is done with it.
    struct Level {
        QByteArray name;
        std::shared_ptr<const fs::Dir> dir;
        bool made = false;   // by this pass: nothing stands in it but what the pass put there
        bool settle = false; // its mode (and owner) are set when it is left
        quint32 mode = 0;
        qint64 uid = -1; // -1 keeps the owner
        qint64 gid = -1;
    };
    bool openRoot();
    // Opens, or makes, the folder name inside the innermost open level; rel is its path.
    bool enter(QByteArrayView name, const QByteArray &rel);
    // What the folder at rel (status now, made by this pass or not) is given when it is left; opens it
    // up meanwhile when the pass needs to.
    void plan(Level &level, const QByteArray &rel, const fs::Status &now, bool made);
    // Leaves the innermost level: settled now, or once the copies still using it have ended.
    void leave();
    // Settles every left level no copy uses any more (all of them with force).
    void settleLeft(bool force);
    // Settles level: at once, or on a server by the settling threads, so that a folder's round trip
    // does not hold up the queuing of the next folders' files.
    void apply(const Level &level);
    static void applyNow(const Level &level);

    QString rootPath;
    bool create;
    SourceRights rights;
    RemoteRoots *remote;
    bool triedRoot = false;
    bool rootMade = false;
    qint64 startMSecs = 0;
    CopyRules copyRules;
    std::vector<Level> open; // the root, then each folder down to the one handed out last
    QByteArray openRel;      // the path of the innermost open level
    std::vector<Level> left; // left while copies still wrote into them
    QSet<QByteArray> cleaned; // folders below the root whose leftovers were removed
    const std::atomic<bool> neverStop{false}; // a folder left is settled even after a stop
    std::unique_ptr<JobPool<Level>> settling;  // on a server only
};

// True for the name of a file that a copy writes before renaming it over its destination.
bool isCopyTempName(const QString &fileName);

// Removes the leftovers of copies cut off by a crash from dir: only names isCopyTempName knows, and
// only those born no later than olderThanMSecs (since the epoch), so that a copy of this pass still running
// keeps its own.
void removeStaleTemps(const fs::Dir &dir, qint64 olderThanMSecs);

// The temporary name a copy to name writes before it renames the file over name: one fixed name per
// destination, so that a copy cut off by a crash is replaced by the next copy of the same file.
QByteArray copyTempName(QByteArrayView name);
