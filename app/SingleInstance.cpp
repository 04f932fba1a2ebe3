#include "app/SingleInstance.h"

#include "ui/Message.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

QString singleInstanceLockPath(const QString &key)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    return dir + QLatin1Char('/') + key + QStringLiteral(".lock");
}

bool acquireSingleInstance(QLockFile &guard)
{
    // Never stale by age: only a lock whose process is gone is taken over.
    guard.setStaleLockTime(0);
    return guard.tryLock(0);
}

bool claimSingleInstance(QLockFile &guard)
{
    if (acquireSingleInstance(guard))
        return true;
    showMessage(QStringLiteral("温馨提示"), QStringLiteral("软件运行中，请不要重复打开"), QStringLiteral("information"));
    return false;
}
