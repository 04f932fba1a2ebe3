/*
 * Lets one process per key go on and turns a second start into a request to the first. Lock and
 * socket paths come from the same folder and key, so both processes arrive at the same files.
 */
#include "app/SingleInstance.h"

#include "app/InstanceChannel.h"
#include "ui/Message.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

static QString runtimeFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::homePath() : dir;
}

QString singleInstanceLockPath(const QString &key)
{
    return runtimeFolder() + QLatin1Char('/') + key + QStringLiteral(".lock");
}

QString singleInstanceSocketPath(const QString &key)
{
    return runtimeFolder() + QLatin1Char('/') + key + QStringLiteral(".socket");
}

bool acquireSingleInstance(QLockFile &guard)
{
    // Never stale by age: only a lock whose process is gone is taken over.
    guard.setStaleLockTime(0);
    return guard.tryLock(0);
}

// The caller must keep guard alive while the program runs, since QLockFile gives up its lock when
// destroyed.
bool claimSingleInstance(QLockFile &guard, const QString &key)
{
    if (acquireSingleInstance(guard))
        return true;
    if (askToShow(singleInstanceSocketPath(key)))
        return false;
    showMessage(QStringLiteral("温馨提示"), QStringLiteral("软件运行中，请不要重复打开"), QStringLiteral("information"));
    return false;
}
