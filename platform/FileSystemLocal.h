#pragma once
#include "platform/FileSystem.h"

// The calls of FileSystem.h on this machine's files and folders, as the system's half
// (FileSystemUnix.cpp or FileSystemWin.cpp) makes them: FileSystem.cpp sends each call here unless it
// is given a folder or file on a server. Each has the contract of its namesake in FileSystem.h.
namespace fs::local {

Failure lastFailure();
QString lastFailureText();
// Leaves no failure of this thread's own for lastFailure (a remote one is told instead).
void clearFailure();

File openFileAt(const Dir &dir, QByteArrayView name, Follow follow);
Dir openFolderAt(const Dir &dir, QByteArrayView name, Follow follow);
Dir openFolderBelow(const Dir &root, QByteArrayView relPath);
bool close(File &file);

bool statAt(const Dir &dir, QByteArrayView name, Follow follow, Status &out);
bool statOf(const Dir &dir, Status &out);
bool statOf(const File &file, Status &out);
bool readNames(const Dir &dir, const std::function<void(QByteArrayView name, Type type)> &visit);

bool readableAt(const Dir &dir, QByteArrayView name);
bool accessByModes(const Dir &dir);
qint64 openedSize(const File &source);
qint64 readSome(const File &file, char *into, qint64 size);
bool digestFile(const File &file, Md5 &digest, const std::atomic<bool> *stop);
Compared compareContent(const File &a, const File &b, const std::atomic<bool> *stop, Md5 *digestOfA);

File createUnnamedIn(const Dir &dir);
Named nameUnnamedAt(const File &file, const Dir &dir, QByteArrayView name);
File createFileAt(const Dir &dir, QByteArrayView name);
bool writeContent(const File &file, QByteArrayView data);
bool copyContent(const File &source, const File &out, const std::atomic<bool> &stop, Md5 *digest);
bool renameAt(const Dir &fromDir, QByteArrayView from, const Dir &toDir, QByteArrayView to, bool replace);
bool makeDirAt(const Dir &dir, QByteArrayView name, quint32 mode);
bool unlinkAt(const Dir &dir, QByteArrayView name);
bool removeTreeAt(const Dir &dir, QByteArrayView name);

bool setMode(const File &file, quint32 mode);
bool setMode(const Dir &dir, quint32 mode);
bool setModeAt(const Dir &dir, QByteArrayView name, quint32 mode);
bool setOwner(const File &file, qint64 uid, qint64 gid);
bool setOwner(const Dir &dir, qint64 uid, qint64 gid);
bool setOwnerAt(const Dir &dir, QByteArrayView name, qint64 uid, qint64 gid);
bool setTimes(const File &file, qint64 accessedNs, qint64 modifiedNs);
bool setTimes(const Dir &dir, qint64 accessedNs, qint64 modifiedNs);

Linked linkFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName);
Copied cloneFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName,
                   const std::function<bool(const File &made)> &finish, const std::atomic<bool> &stop);
Linked copyLinkAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName);
QByteArray readLinkAt(const Dir &dir, QByteArrayView name);
bool recordModeAt(const Dir &dir, QByteArrayView name, quint32 mode);
bool recordedModeAt(const Dir &dir, QByteArrayView name, quint32 &mode);

bool foldsCase(const Dir &dir);
bool keepsModes(const Dir &dir);
bool isMountRoot(const Dir &dir);
bool holdsMount(const Dir &dir);

} // namespace fs::local
