#pragma once
#include "platform/FileSystem.h"

// The remote half of FileSystem.h: folders and files on another machine (a copy folder on a server,
// built in remote/), behind the same fs::Dir and fs::File handles. Every call of FileSystem.h given
// such a handle comes here with the same contract, as far as the server can keep it; what a server
// never has (mounts, unnamed files, case folding, owners the pass could give, recorded modes) is
// answered in FileSystem.cpp without asking it. Times are whole seconds there: the nanoseconds below
// a second are dropped on the way out and read back as zero. A failing call tells why through
// failedElsewhere.
namespace fs {

class RemoteFile
{
public:
    virtual ~RemoteFile() = default;
    virtual qint64 readSome(char *into, qint64 size) = 0;
    virtual bool write(QByteArrayView data) = 0;
    // Waits for every write and closes: false when any of them did not land.
    virtual bool close() = 0;
    virtual bool status(Status &out) = 0;
    virtual qint64 openedSize() const = 0;
    // Kept and given once the writes have landed (at close), so that they stay the last word.
    virtual bool setMode(quint32 mode) = 0;
    virtual bool setTimes(qint64 accessedNs, qint64 modifiedNs) = 0;
};

class RemoteDir
{
public:
    virtual ~RemoteDir() = default;
    virtual File openFileAt(QByteArrayView name, Follow follow) = 0;
    virtual Dir openFolderAt(QByteArrayView name, Follow follow) = 0;
    virtual Dir openFolderBelow(QByteArrayView relPath) = 0;
    virtual bool statAt(QByteArrayView name, Follow follow, Status &out) = 0;
    virtual bool status(Status &out) = 0;
    virtual bool readNames(const std::function<void(QByteArrayView name, Type type)> &visit) = 0;
    virtual File createFileAt(QByteArrayView name) = 0;
    // As putCopyAt, with the source's content read.
    virtual bool putFileAt(QByteArrayView temp, const QByteArray &data, const Given &given, QByteArrayView name,
                           bool replace) = 0;
    // to lies in toDir, a folder of the same server (else the call fails).
    virtual bool renameAt(QByteArrayView from, const Dir &toDir, QByteArrayView to, bool replace) = 0;
    virtual bool makeDirAt(QByteArrayView name, quint32 mode) = 0;
    virtual bool unlinkAt(QByteArrayView name) = 0;
    virtual bool removeTreeAt(QByteArrayView name) = 0;
    virtual bool setMode(quint32 mode) = 0;
    virtual bool setModeAt(QByteArrayView name, quint32 mode) = 0;
    virtual bool setTimes(qint64 accessedNs, qint64 modifiedNs) = 0;
    virtual Linked linkFileAt(QByteArrayView fromName, const Dir &to, QByteArrayView toName) = 0;
    virtual QByteArray readLinkAt(QByteArrayView name) = 0;
    // A symbolic link toName in this folder that says target.
    virtual bool makeLinkAt(const QByteArray &target, QByteArrayView toName) = 0;
    // Whether other is a folder of the same server (a rename or a link between them can work).
    virtual bool sameServer(const Dir &other) const = 0;
};

// Leaves failure, with the server's or the library's text, as this thread's last failure (lastFailure).
void failedElsewhere(Failure failure, const QString &text);

} // namespace fs
