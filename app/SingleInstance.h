#pragma once
#include <QString>

class QLockFile;

// Name of the lock that marks a running instance.
inline constexpr const char *singleInstanceKey = "QingLanGeBackup";

// The lock file of key in the user's own runtime folder (a folder only that user can write): one
// instance per user, whatever the temporary folder says, and no other user can hold it for them.
QString singleInstanceLockPath(const QString &key = QString::fromLatin1(singleInstanceKey));

// Takes the lock guard names. A lock left by a process that was killed names a process that runs no
// more; it is taken over. False while a live instance of this user holds it.
bool acquireSingleInstance(QLockFile &guard);

// The socket of the running instance's channel (app/InstanceChannel.h), beside the lock of key.
QString singleInstanceSocketPath(const QString &key = QString::fromLatin1(singleInstanceKey));

// acquireSingleInstance; when another instance holds the lock, asks it through its channel to show its
// window, and only when it cannot be reached shows the message saying that it runs. False means this
// process must end (with exit code 0) without a window.
bool claimSingleInstance(QLockFile &guard, const QString &key = QString::fromLatin1(singleInstanceKey));
