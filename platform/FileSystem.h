#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Md5;

// Every file-system call of the engine that the toolkit does not make the same way on every system:
// folder reading, status, the readability test, file copies through unnamed or temporary files,
// the links of versions and removal. The Linux half lies in FileSystemUnix.cpp, the Windows half in
// FileSystemWin.cpp; the engine itself holds no system call and no per-system branch. A call given a
// folder or file on a server (a copy folder reached over SFTP) goes to the remote half instead
// (FileSystemRemote.h); FileSystem.cpp sends each call to its half, and no call on a path ever
// reaches a server.
//
// Paths go in and names come out as the bytes of encodePath: on Linux the file system's own bytes,
// handed to the system as they are; the Windows half takes them as UTF-8 and makes the system's wide
// text of them. Every call but removeTreeAt works on the one entry it is given and walks no tree.
// Links among the folders on the way are followed as by any call on a path; each comment says what
// happens to a link standing at the path itself.
namespace fs {

// ---- Names and codecs ----------------------------------------------------------------------------
// The one reversible text form of a name or a path of the file system, used wherever one is stored
// or shown (snapshot rows, the database driver, the viewer). On Linux a name is bytes: valid UTF-8
// decodes as always, and each byte of a sequence that is not valid UTF-8 becomes the lone surrogate
// U+DC00 + byte ("surrogate escape"); encoding maps U+DC80..U+DCFF back to that byte. One-to-one, and
// the text of every valid UTF-8 name is exactly what it always was. On Windows names are UTF-16
// already, and both keep Qt's UTF-8 conversion.
QString decodeName(QByteArrayView bytes);
QByteArray encodeName(QStringView text);

// path in the bytes the calls below take (encodeName).
QByteArray encodePath(const QString &path);
// The text of a path or a name given in those bytes (decodeName).
QString decodePath(QByteArrayView path);

// ---- Failures ------------------------------------------------------------------------------------
// Why a call failed, in the terms a user is told of: every call above and below that reports a failure
// leaves the system's own code for it, which lastFailure reads. Ask right after the failing call: any
// later call may change it.
enum class Failure {
    None,
    NotFound,    // the item or a folder on its way is gone
    Permission,  // the system refused the access
    NoSpace,     // the disk (or the user's quota) is full
    NameTooLong, // a name or the whole path is longer than the file system takes
    Busy,        // in use by another program, or locked
    ReadOnly,    // a read-only file system
    Cut,         // the connection to the server of a folder on another machine broke off
    Other,
};
// The failure of this thread's last failing call, and the system's own text of it (for the history,
// after the user's sentence).
Failure lastFailure();
QString lastFailureText();

// ---- Open files and folders ----------------------------------------------------------------------
class RemoteFile;
class RemoteDir;

// An open file, closed when it goes. Each half keeps what it needs of the file in its Handle; a
// file on a server (FileSystemRemote.h) is one of that half's instead, and every call given it goes
// there.
class File
{
public:
    struct Handle;

    File();
    explicit File(std::unique_ptr<Handle> handle);
    explicit File(std::unique_ptr<RemoteFile> remote);
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    ~File();

    bool isOpen() const { return h != nullptr || r != nullptr; }
    // This machine's file; null for none or a file on a server.
    Handle *handle() const { return h.get(); }
    // The file on a server; null for none or one of this machine.
    RemoteFile *remote() const { return r.get(); }

private:
    std::unique_ptr<Handle> h;
    std::unique_ptr<RemoteFile> r;
};

// An open folder, closed when it goes: the place that operations relative to a folder start from, so
// that an item swapped for a link by someone else while a pass works on it leads nowhere instead of
// elsewhere.
// A folder on a server is one of the remote half's (FileSystemRemote.h), and every call given it goes
// there.
class Dir
{
public:
    struct Handle;

    Dir();
    explicit Dir(std::unique_ptr<Handle> handle);
    explicit Dir(std::unique_ptr<RemoteDir> remote);
    Dir(Dir &&other) noexcept;
    Dir &operator=(Dir &&other) noexcept;
    ~Dir();

    bool isOpen() const { return h != nullptr || r != nullptr; }
    // This machine's folder; null for none or a folder on a server.
    Handle *handle() const { return h.get(); }
    // The folder on a server; null for none or one of this machine.
    RemoteDir *remote() const { return r.get(); }

private:
    std::unique_ptr<Handle> h;
    std::unique_ptr<RemoteDir> r;
};

// What a call relative to an open folder does with a link standing at the name it is given.
enum class Follow {
    Never, // a link at the name is the entry itself
    Link,  // a link at the name is followed to what it leads to
};

// The regular file at path (a link followed), opened for reading a copy of it. A pipe, a device or
// a folder put in its place is refused, and the open never waits on one. Not open on failure.
File openSource(const QByteArray &path);
// The regular file name inside dir, opened for reading (never waiting on a pipe or a device put in
// its place). Follow::Never refuses a link at the name. Not open on failure.
File openFileAt(const Dir &dir, QByteArrayView name, Follow follow);

// The folder at path, links on the way and at path itself followed: a root the user chose by its path.
// Not open when there is no folder there or it cannot be opened.
Dir openFolder(const QByteArray &path);
// The folder name inside dir. Follow::Never never goes through a link at name: a link standing
// there is not opened, nor anything that is not a folder. Follow::Link opens a link standing there
// and what it leads to (the caller checks that the link is one it trusts). Not open on failure.
Dir openFolderAt(const Dir &dir, QByteArrayView name, Follow follow);
// The folder at relPath ("a/b", names joined by "/"; empty for root itself) below root, refused
// when any part of the way is a link: a folder swapped for a link while a version is made leads
// nowhere. Not open on failure.
Dir openFolderBelow(const Dir &root, QByteArrayView relPath);

// Closes file: false when the close reports that written content did not all land.
bool close(File &file);

// Lets this process hold as many open folders as the system allows it (the walk keeps one open per
// folder whose sub-folders are still to be read). Once per process; harmless when repeated.
void allowManyOpenFiles();

// The folder at the absolute path, reached one name at a time from the file-system root: a link on
// the way or at path itself is followed only when it belongs to root or to user. Another owner's link
// could lead the caller into a folder that owner could not reach: it is not followed, *foreignLink
// gets the path of the link as walked, and nothing is opened. Not open either when the way breaks off
// (a name missing or not a folder, a link swapped while it was read, a chain of links too long). On
// Windows, where the toolkit reports no owners of links, the folder as openFolder opens it.
Dir openFolderTrusting(const QByteArray &path, unsigned user, QByteArray *foreignLink);

// ---- Status and listing --------------------------------------------------------------------------
// What a status call tells of one entry.
enum class Type : quint8 {
    None, // nothing there (or the call failed)
    File,
    Dir,
    Link, // only when the link itself was asked for (Follow::Never)
    Other, // pipes, devices, sockets
};

// The status of one entry. Times in nanoseconds since the epoch, taken raw, never converted to local
// time.
struct Status {
    Type type = Type::None;
    qint64 size = 0;
    qint64 allocated = 0; // bytes the entry takes on disk
    qint64 accessedNs = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0; // status change; on Windows the latest of the times it keeps; 0 on a
                          // server, which tells none
    qint64 birthNs = 0;   // the status-change time where the file system keeps no birth time, which
                          // stays put while the entry is left alone
    quint32 mode = 0;     // permission bits (07777)
    quint32 uid = 0;
    quint32 gid = 0;
    quint64 dev = 0;   // the file system it lies on
    quint64 ino = 0;   // with dev, the file itself whatever its names
    quint64 links = 0; // how many names the file has
};

// A time in nanoseconds as whole milliseconds since the epoch, rounded down (before 1970 too), as
// the rows and the user see times.
constexpr qint64 msecsOf(qint64 ns)
{
    return ns >= 0 ? ns / 1000000 : -((-ns + 999999) / 1000000);
}

// The status of path, links followed: type None when nothing is there or a link leads nowhere. One
// status call.
Status statPath(const QString &path);

// The status of name inside dir, one call relative to the open folder: the kernel never walks the
// folders above it again. False (type None) when nothing can be seen there.
bool statAt(const Dir &dir, QByteArrayView name, Follow follow, Status &out);
// The status of the open folder itself.
bool statOf(const Dir &dir, Status &out);
// The status of the open file itself.
bool statOf(const File &file, Status &out);

// Calls visit for every entry of dir ("." and ".." left out) in the order the file system lists
// them, with the type the listing tells (None where it tells none). Never enters, stats or follows
// anything. False when the folder cannot be listed at all; a listing cut off by an error half-way is
// also false, after the names it gave.
bool readNames(const Dir &dir, const std::function<void(QByteArrayView name, Type type)> &visit);

// ---- Reading -------------------------------------------------------------------------------------
// Whether the file at path (a link followed) opens for reading. It is opened and closed at once,
// never read, and the open cannot wait: a pipe or a device put where a file was does not hang the
// caller.
bool opensForReading(const QByteArray &path);
// Whether the file name inside dir (a link followed) would open for reading, asked of the system's
// access check with the effective ids, as an open would be, without opening it.
bool readableAt(const Dir &dir, QByteArrayView name);

// Who a walk of many files reads as, taken once for it: the effective user of the calling thread, and
// whether the system lets it read every file whatever the file's permission bits and owner (root with
// the capability to, every user and group of the system known to it). Nobody's (uid -1) on Windows.
struct Reader {
    qint64 uid = -1;
    bool readsAll = false;
};
Reader currentReader();
// Whether the kernel decides who may open the entries of dir by their permission bits and owners
// alone, as it does on the file systems it keeps itself (ext2 to ext4, XFS, Btrfs, tmpfs, F2FS), with
// no server or daemon to ask. False elsewhere, on Windows and on a server.
bool accessByModes(const Dir &dir);
// Whether the regular file of status st, lying on a file system where accessByModes holds, opens for
// reading by reader for certain: reader reads all, or owns the file and its owner may read it (for
// its owner no access list counts). False tells nothing: readableAt asks the system.
bool surelyReadable(const Reader &reader, const Status &st);

// The size of a file opened by openSource, as the open found it.
qint64 openedSize(const File &source);

// Reads up to size bytes of the open file at its current position into into: the count read, 0 at
// its end, -1 on failure.
qint64 readSome(const File &file, char *into, qint64 size);

// Reads the open file to its end in pieces of at most 1 MiB, feeding each to digest and looking at
// stop before each piece: false on stop or a read error.
bool digestFile(const File &file, Md5 &digest, const std::atomic<bool> *stop);

// What comparing two files' contents came to.
enum class Compared {
    Same,      // the same bytes, to the end of both
    Different, // a byte or the length differs
    Failed,    // a read failed or stop came: nothing is known
};
// Reads both open files from their current positions to their ends in pieces of at most 1 MiB and
// compares them, looking at stop before each piece (and waiting there while its pass is paused); ends
// at the first difference. digestOfA, when given, is fed a's content as it is read: all of it only
// when the files are the Same.
Compared compareContent(const File &a, const File &b, const std::atomic<bool> *stop, Md5 *digestOfA = nullptr);

// ---- Writing and removal -------------------------------------------------------------------------
// Every call here that takes a name takes one name inside an open folder: never a path, never "."
// or "..", and a link standing at the name is never followed (a name holding "/" is refused). So an
// item swapped for a link by someone else while a pass works on it makes that one call fail instead
// of leading it elsewhere. Each leaves the system's code of a failure for lastFailure.

// What naming an unnamed file (nameUnnamedAt) came to.
enum class Named {
    Done,  // the file has the name now
    Taken, // something stands at the name already; nothing was changed
    Failed,
};

// A new file for writing without a name in dir, readable by its owner only: it gets a name
// (nameUnnamedAt) only once it is complete. Not open where the file system offers no such files; the
// caller then writes under a temporary name (createFileAt) instead.
File createUnnamedIn(const Dir &dir);
// Gives the unnamed file the name inside dir. Never replaces what stands there.
Named nameUnnamedAt(const File &file, const Dir &dir, QByteArrayView name);
// Creates the new file name inside dir for writing, readable by its owner only. Never opens what
// stands there already, a link neither: not open then (Failure of an existing name: Other).
File createFileAt(const Dir &dir, QByteArrayView name);

// Writes all of data into file at its current position; false when not all of it landed.
bool writeContent(const File &file, QByteArrayView data);

// Copies the whole content of source (opened by openSource, not read yet) into out; nothing else of
// source (its permissions, owner and times go by setMode, setOwner and setTimes). With digest the
// content passes through here and feeds it; without, the system may copy it by itself (in the
// kernel, or as shared blocks where the file system offers them). Looks at stop between pieces of at
// most 16 MiB, so that a stop is seen well within a second; false on stop as on any failure, out then
// holding any part of the content.
bool copyContent(const File &source, const File &out, const std::atomic<bool> &stop, Md5 *digest);

// What putCopyAt gives a new file besides its content; an unset field is left as the file was made.
struct Given {
    std::optional<quint32> mode;                     // permission bits
    std::optional<std::pair<qint64, qint64>> timesNs; // accessed and modified
};
// Whether putCopyAt takes source into dir: dir is a folder on a server, and source (open) small
// enough to be held whole (the size it was opened with).
bool takesPut(const File &source, const Dir &dir);
// A small file into a folder on a server in one exchange, the caller waiting once instead of for its
// create, its close and its rename in turn: reads source (opened by openSource, not read yet) whole,
// feeding digest, and has the server create temp inside dir as createFileAt does (a file standing
// there is removed and the create tried once more), write the content, give it given, close it and,
// only once every write and the close came back done, rename it to name as renameAt does. False on
// stop or any failure, temp then perhaps left behind for the caller to remove.
bool putCopyAt(const File &source, const Dir &dir, QByteArrayView temp, QByteArrayView name, bool replace,
              const Given &given, const std::atomic<bool> &stop, Md5 *digest);

// Renames from inside fromDir to to inside toDir. With replace, what stands at to (a file, a link or
// an empty folder) is replaced in one step; without, nothing is replaced and the call fails. A link at
// either name is renamed or replaced as the link itself.
bool renameAt(const Dir &fromDir, QByteArrayView from, const Dir &toDir, QByteArrayView to, bool replace);

// Makes the folder name inside dir with the permission bits mode (less the process's umask).
bool makeDirAt(const Dir &dir, QByteArrayView name, quint32 mode);
// Removes the file or link name inside dir; never a folder.
bool unlinkAt(const Dir &dir, QByteArrayView name);

// Removes name inside dir with everything below it, the way rm -rf does: a link (to a folder too) is
// removed as the link alone, every folder is entered relative to its parent without following a link,
// and a folder of another file system (a mount, a bind mount too) is never entered nor removed, nor
// are the folders on the way to it. A folder swapped for a link on the way is left. Folders that do
// not let their owner write or enter are opened up first when the process owns them. True when
// nothing is left at name (also when nothing was there).
bool removeTreeAt(const Dir &dir, QByteArrayView name);

// Permission bits (07777), owner and group of the open file or folder, or of the entry name inside
// dir (never through a link). An owner given as -1 stays as it is.
bool setMode(const File &file, quint32 mode);
bool setMode(const Dir &dir, quint32 mode);
bool setModeAt(const Dir &dir, QByteArrayView name, quint32 mode);
bool setOwner(const File &file, qint64 uid, qint64 gid);
bool setOwner(const Dir &dir, qint64 uid, qint64 gid);
bool setOwnerAt(const Dir &dir, QByteArrayView name, qint64 uid, qint64 gid);
// Gives the open file or folder the access and modification times accessedNs and modifiedNs
// (nanoseconds since the epoch), to the file system's full precision.
bool setTimes(const File &file, qint64 accessedNs, qint64 modifiedNs);
bool setTimes(const Dir &dir, qint64 accessedNs, qint64 modifiedNs);

// ---- Links and clones (versions) -----------------------------------------------------------------
// A version folder is a whole copy of the copy folder that shares with the version before it every
// file left unchanged since: the same file under a second name (a hard link), or the copy folder's
// file cloned where the file system shares blocks between files, or a plain copy. The calls below
// work relative to open folders and never follow a link at any name they are given, nor on the way
// to it.

// What giving a file a second name, or copying a link, came to.
enum class Linked {
    Done,        // to holds the file of from under a second name
    Unsupported, // this pair of places cannot share a file (another file system, no hard links
                 // there, or the system's limits): a copy does
    Failed,
};

// Gives the file at from/fromName the second name to/toName. A link at fromName is never followed;
// nothing standing at toName is ever replaced.
Linked linkFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName);

// How a clone made its file.
enum class Copied {
    Cloned, // shares its blocks with the original until either is written to
    Copied, // byte for byte
    Failed,
};

// Makes to/toName a file of the content of the regular file from/fromName (never through a link),
// cloned where the file system clones and copied otherwise, and hands it to finish complete and
// still open, to be given its status. Looks at stop between pieces; on stop, any failure or a finish
// that returns false nothing is left at toName.
Copied cloneFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName,
                   const std::function<bool(const File &made)> &finish, const std::atomic<bool> &stop);

// Makes to/toName a symbolic link that says what from/fromName says, with its owner where the
// system allows it. Unsupported where the file system keeps no symbolic links (exFAT); Failed when
// something stands at toName or the link cannot be read.
Linked copyLinkAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName);

// What the symbolic link name inside dir says (its text, not followed); empty when name is no link or
// cannot be read.
QByteArray readLinkAt(const Dir &dir, QByteArrayView name);

// The permission bits a file of a version really has, recorded with the file itself (an extended
// attribute, shared by all its names) where it is kept without write permission so that an edit in
// place cannot reach the other versions sharing it. Never through a link at name. recordModeAt is
// false where the file system keeps no such record (the caller then leaves the mode as it is);
// recordedModeAt false when none is recorded.
bool recordModeAt(const Dir &dir, QByteArrayView name, quint32 mode);
bool recordedModeAt(const Dir &dir, QByteArrayView name, quint32 &mode);

// ---- Probes --------------------------------------------------------------------------------------
// Probes of the file system that dir lies on, each through a file of its own made and removed in dir
// (false when none can be made there): whether two names that differ only in case are one entry there
// (exFAT, vfat, NTFS and case-folding folders), and whether it keeps the permission bits it is given.
bool foldsCase(const Dir &dir);
bool keepsModes(const Dir &dir);

// True when the open folder is the root of a mount (another file system, or a bind mount).
bool isMountRoot(const Dir &dir);
// True when a mount lies anywhere below the open folder: moving the folder would carry that mount along.
bool holdsMount(const Dir &dir);

// Whether folder is other or lies below it by any way there, told by the folders' identities: links
// resolved, another mount of the same file system, or a bind mount showing other or a folder below
// it. False when either cannot be looked at. On Windows false: the caller's comparison of the paths
// with links resolved is all there is.
bool liesWithin(const QString &folder, const QString &other);

} // namespace fs
