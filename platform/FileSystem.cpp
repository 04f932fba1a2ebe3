// Sends each call of FileSystem.h to its half: a folder or file on a server to the remote half, every
// other to this system's. The one place that tells them apart; a local call pays one test for it.
// Where a call joins a local and a remote handle (a copy to or from a server, a comparison), or where
// a server cannot do what the call asks in one request (a clone), it is made here of the calls both
// halves have.
#include "platform/FileSystemLocal.h"
#include "platform/FileSystemRemote.h"

#include "common/Md5.h"
#include "common/PauseGate.h"

#include <cstring>

namespace fs {

namespace {

// The last failure of a remote call on this thread, told when no local one came after it.
struct RemoteFailureText {
    Failure failure = Failure::None;
    QString text;
};
thread_local RemoteFailureText remoteFailure;

// Pieces of a copy or a comparison with a server: a stop is seen well within a second on a slow link.
constexpr qint64 kPiece = qint64(1) << 20;
// The largest file a server is given in one exchange (putCopyAt): held in memory whole by each of a
// pass's many copying threads, and well below what a lane keeps in flight.
constexpr qint64 kPutWholeMax = 256 * 1024;
// The most such a file is taken at after growing while it is read.
constexpr qint64 kPutGrownMax = 4 * kPutWholeMax;

bool anyRemote(const Dir &a, const Dir &b)
{
    return a.remote() || b.remote();
}

bool anyRemote(const File &a, const File &b)
{
    return a.remote() || b.remote();
}

// Reads as much of size as the file still has: short only at its end; -1 on failure.
qint64 readFull(const File &file, char *into, qint64 size)
{
    qint64 got = 0;
    while (got < size) {
        const qint64 n = readSome(file, into + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

} // namespace

void failedElsewhere(Failure failure, const QString &text)
{
    local::clearFailure();
    remoteFailure = {failure, text};
}

Failure lastFailure()
{
    const Failure here = local::lastFailure();
    return here != Failure::None ? here : remoteFailure.failure;
}

QString lastFailureText()
{
    return local::lastFailure() != Failure::None ? local::lastFailureText() : remoteFailure.text;
}

// ---- Open files and folders ----------------------------------------------------------------------

File openFileAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (RemoteDir *r = dir.remote())
        return r->openFileAt(name, follow);
    return local::openFileAt(dir, name, follow);
}

Dir openFolderAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (RemoteDir *r = dir.remote())
        return r->openFolderAt(name, follow);
    return local::openFolderAt(dir, name, follow);
}

Dir openFolderBelow(const Dir &root, QByteArrayView relPath)
{
    if (RemoteDir *r = root.remote())
        return r->openFolderBelow(relPath);
    return local::openFolderBelow(root, relPath);
}

bool close(File &file)
{
    if (RemoteFile *r = file.remote()) {
        const bool ok = r->close();
        file = File();
        return ok;
    }
    return local::close(file);
}

// ---- Status and listing --------------------------------------------------------------------------

bool statAt(const Dir &dir, QByteArrayView name, Follow follow, Status &out)
{
    if (RemoteDir *r = dir.remote())
        return r->statAt(name, follow, out);
    return local::statAt(dir, name, follow, out);
}

bool statOf(const Dir &dir, Status &out)
{
    if (RemoteDir *r = dir.remote())
        return r->status(out);
    return local::statOf(dir, out);
}

bool statOf(const File &file, Status &out)
{
    if (RemoteFile *r = file.remote())
        return r->status(out);
    return local::statOf(file, out);
}

bool readNames(const Dir &dir, const std::function<void(QByteArrayView name, Type type)> &visit)
{
    if (RemoteDir *r = dir.remote())
        return r->readNames(visit);
    return local::readNames(dir, visit);
}

// ---- Reading -------------------------------------------------------------------------------------

bool readableAt(const Dir &dir, QByteArrayView name)
{
    // A server tells no access check: the open tells.
    if (dir.remote())
        return openFileAt(dir, name, Follow::Link).isOpen();
    return local::readableAt(dir, name);
}

bool accessByModes(const Dir &dir)
{
    // A server decides access by rules of its own.
    return !dir.remote() && local::accessByModes(dir);
}

bool surelyReadable(const Reader &reader, const Status &st)
{
    return st.type == Type::File && (reader.readsAll || (qint64(st.uid) == reader.uid && (st.mode & 0400)));
}

qint64 openedSize(const File &source)
{
    if (RemoteFile *r = source.remote())
        return r->openedSize();
    return local::openedSize(source);
}

qint64 readSome(const File &file, char *into, qint64 size)
{
    if (RemoteFile *r = file.remote())
        return r->readSome(into, size);
    return local::readSome(file, into, size);
}

bool digestFile(const File &file, Md5 &digest, const std::atomic<bool> *stop)
{
    if (!file.remote())
        return local::digestFile(file, digest, stop);
    QByteArray buffer(int(kPiece), Qt::Uninitialized);
    for (;;) {
        if (stop)
            pausegate::holdWhilePaused(*stop);
        if (stop && *stop)
            return false;
        const qint64 n = readSome(file, buffer.data(), kPiece);
        if (n <= 0)
            return n == 0;
        digest.add(QByteArrayView(buffer.constData(), n));
    }
}

Compared compareContent(const File &a, const File &b, const std::atomic<bool> *stop, Md5 *digestOfA)
{
    if (!anyRemote(a, b))
        return local::compareContent(a, b, stop, digestOfA);
    if (!a.isOpen() || !b.isOpen())
        return Compared::Failed;
    QByteArray left(int(kPiece), Qt::Uninitialized);
    QByteArray right(int(kPiece), Qt::Uninitialized);
    for (;;) {
        if (stop)
            pausegate::holdWhilePaused(*stop);
        if (stop && *stop)
            return Compared::Failed;
        const qint64 n = readFull(a, left.data(), kPiece);
        const qint64 m = readFull(b, right.data(), kPiece);
        if (n < 0 || m < 0)
            return Compared::Failed;
        if (n != m || std::memcmp(left.constData(), right.constData(), size_t(n)) != 0)
            return Compared::Different;
        if (digestOfA)
            digestOfA->add(QByteArrayView(left.constData(), n));
        if (n < kPiece)
            return Compared::Same;
    }
}

// ---- Writing and removal -------------------------------------------------------------------------

File createUnnamedIn(const Dir &dir)
{
    // A server has no unnamed files: the caller writes under a temporary name.
    if (dir.remote())
        return File();
    return local::createUnnamedIn(dir);
}

Named nameUnnamedAt(const File &file, const Dir &dir, QByteArrayView name)
{
    if (file.remote() || dir.remote())
        return Named::Failed;
    return local::nameUnnamedAt(file, dir, name);
}

File createFileAt(const Dir &dir, QByteArrayView name)
{
    if (RemoteDir *r = dir.remote())
        return r->createFileAt(name);
    return local::createFileAt(dir, name);
}

bool writeContent(const File &file, QByteArrayView data)
{
    if (RemoteFile *r = file.remote())
        return r->write(data);
    return local::writeContent(file, data);
}

bool copyContent(const File &source, const File &out, const std::atomic<bool> &stop, Md5 *digest)
{
    if (!anyRemote(source, out))
        return local::copyContent(source, out, stop, digest);
    if (!source.isOpen() || !out.isOpen())
        return false;
    QByteArray buffer(int(kPiece), Qt::Uninitialized);
    for (;;) {
        pausegate::holdWhilePaused(stop);
        if (stop)
            return false;
        const qint64 n = readSome(source, buffer.data(), kPiece);
        if (n <= 0)
            return n == 0;
        const QByteArrayView piece(buffer.constData(), n);
        if (digest)
            digest->add(piece);
        // A remote write takes its own copy of the piece: the buffer is free again at once.
        if (!writeContent(out, piece))
            return false;
    }
}

bool takesPut(const File &source, const Dir &dir)
{
    return dir.remote() && source.isOpen() && openedSize(source) <= kPutWholeMax;
}

bool putCopyAt(const File &source, const Dir &dir, QByteArrayView temp, QByteArrayView name, bool replace,
               const Given &given, const std::atomic<bool> &stop, Md5 *digest)
{
    if (!takesPut(source, dir))
        return false;
    pausegate::holdWhilePaused(stop);
    if (stop)
        return false;
    // The size it was opened at and one byte more, so that one read finds its end; one grown since
    // takes more room, up to what a lane holds: a file still growing past that is being written, and
    // is not taken whole into memory (the next pass takes it).
    QByteArray data(int(openedSize(source) + 1), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        const qint64 n = readFull(source, data.data() + got, data.size() - got);
        if (n < 0)
            return false;
        got += n;
        if (got < data.size() || data.size() > kPutGrownMax)
            break;
        data.resize(int(qMin<qint64>(data.size() * 2, kPutGrownMax + 1)));
    }
    if (got > kPutGrownMax) {
        failedElsewhere(Failure::Busy, QStringLiteral("still growing while read"));
        return false;
    }
    data.truncate(got);
    if (digest)
        digest->add(data);
    return dir.remote()->putFileAt(temp, data, given, name, replace);
}

bool renameAt(const Dir &fromDir, QByteArrayView from, const Dir &toDir, QByteArrayView to, bool replace)
{
    if (!anyRemote(fromDir, toDir))
        return local::renameAt(fromDir, from, toDir, to, replace);
    if (!fromDir.remote()) {
        failedElsewhere(Failure::Other, QStringLiteral("cannot rename between two machines"));
        return false;
    }
    return fromDir.remote()->renameAt(from, toDir, to, replace);
}

bool makeDirAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    if (RemoteDir *r = dir.remote())
        return r->makeDirAt(name, mode);
    return local::makeDirAt(dir, name, mode);
}

bool unlinkAt(const Dir &dir, QByteArrayView name)
{
    if (RemoteDir *r = dir.remote())
        return r->unlinkAt(name);
    return local::unlinkAt(dir, name);
}

bool removeTreeAt(const Dir &dir, QByteArrayView name)
{
    if (RemoteDir *r = dir.remote())
        return r->removeTreeAt(name);
    return local::removeTreeAt(dir, name);
}

bool setMode(const File &file, quint32 mode)
{
    if (RemoteFile *r = file.remote())
        return r->setMode(mode);
    return local::setMode(file, mode);
}

bool setMode(const Dir &dir, quint32 mode)
{
    if (RemoteDir *r = dir.remote())
        return r->setMode(mode);
    return local::setMode(dir, mode);
}

bool setModeAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    if (RemoteDir *r = dir.remote())
        return r->setModeAt(name, mode);
    return local::setModeAt(dir, name, mode);
}

// The owners of this machine mean nothing on a server: a remote copy keeps the server's owner.
bool setOwner(const File &file, qint64 uid, qint64 gid)
{
    return !file.remote() && local::setOwner(file, uid, gid);
}

bool setOwner(const Dir &dir, qint64 uid, qint64 gid)
{
    return !dir.remote() && local::setOwner(dir, uid, gid);
}

bool setOwnerAt(const Dir &dir, QByteArrayView name, qint64 uid, qint64 gid)
{
    return !dir.remote() && local::setOwnerAt(dir, name, uid, gid);
}

bool setTimes(const File &file, qint64 accessedNs, qint64 modifiedNs)
{
    if (RemoteFile *r = file.remote())
        return r->setTimes(accessedNs, modifiedNs);
    return local::setTimes(file, accessedNs, modifiedNs);
}

bool setTimes(const Dir &dir, qint64 accessedNs, qint64 modifiedNs)
{
    if (RemoteDir *r = dir.remote())
        return r->setTimes(accessedNs, modifiedNs);
    return local::setTimes(dir, accessedNs, modifiedNs);
}

// ---- Links and clones (versions) -----------------------------------------------------------------

Linked linkFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    if (!anyRemote(from, to))
        return local::linkFileAt(from, fromName, to, toName);
    if (!from.remote() || !from.remote()->sameServer(to))
        return Linked::Unsupported;
    return from.remote()->linkFileAt(fromName, to, toName);
}

Copied cloneFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName,
                   const std::function<bool(const File &made)> &finish, const std::atomic<bool> &stop)
{
    if (!anyRemote(from, to))
        return local::cloneFileAt(from, fromName, to, toName, finish, stop);
    // A server shares no blocks between files: a plain copy through this machine.
    const File source = openFileAt(from, fromName, Follow::Never);
    if (!source.isOpen())
        return Copied::Failed;
    File made = createFileAt(to, toName);
    if (!made.isOpen())
        return Copied::Failed;
    bool ok = copyContent(source, made, stop, nullptr) && finish(made);
    ok = close(made) && ok;
    if (!ok)
        unlinkAt(to, toName);
    return ok ? Copied::Copied : Copied::Failed;
}

Linked copyLinkAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    if (!anyRemote(from, to))
        return local::copyLinkAt(from, fromName, to, toName);
    if (!to.remote())
        return Linked::Unsupported;
    const QByteArray target = readLinkAt(from, fromName);
    return !target.isEmpty() && to.remote()->makeLinkAt(target, toName) ? Linked::Done : Linked::Failed;
}

QByteArray readLinkAt(const Dir &dir, QByteArrayView name)
{
    if (RemoteDir *r = dir.remote())
        return r->readLinkAt(name);
    return local::readLinkAt(dir, name);
}

// A server keeps no record beside a file's mode: a version there keeps the modes it is given.
bool recordModeAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    return !dir.remote() && local::recordModeAt(dir, name, mode);
}

bool recordedModeAt(const Dir &dir, QByteArrayView name, quint32 &mode)
{
    return !dir.remote() && local::recordedModeAt(dir, name, mode);
}

// ---- Probes --------------------------------------------------------------------------------------

// A server's folders are taken as POSIX ones (OpenSSH's sftp-server on its own file system): names
// as they are, modes kept, and no mount of this machine in them.
bool foldsCase(const Dir &dir)
{
    return !dir.remote() && local::foldsCase(dir);
}

bool keepsModes(const Dir &dir)
{
    return dir.remote() || local::keepsModes(dir);
}

bool isMountRoot(const Dir &dir)
{
    return !dir.remote() && local::isMountRoot(dir);
}

bool holdsMount(const Dir &dir)
{
    return !dir.remote() && local::holdsMount(dir);
}

} // namespace fs
