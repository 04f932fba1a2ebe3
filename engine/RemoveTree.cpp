#include "engine/RemoveTree.h"

#include "engine/ItemListing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// True while anything, a dangling link included, still stands at path.
static bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

static bool removeEntry(const QString &path, const QFileInfo &info)
{
    if (QFile::remove(path))
        return true;
#ifdef Q_OS_WIN
    // A directory link or junction goes away as a directory entry; a read-only file needs its bit cleared.
    if (isLinkItem(path))
        return QDir().rmdir(path);
    QFile::setPermissions(path, info.permissions() | QFileDevice::WriteUser);
    return QFile::remove(path);
#else
    Q_UNUSED(info);
    return false;
#endif
}

bool removeTree(const QString &given)
{
    // "link/" would name the link's target, not the link.
    QString path = given;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (isLinkItem(path) || !info.isDir()) {
        if (!entryExists(path))
            return true;
        return removeEntry(path, info);
    }
    const QDir dir(path);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::NoSort);
    for (const QString &name : names)
        removeTree(path + QLatin1Char('/') + name);
    QDir().rmdir(path);
    return !entryExists(path);
}
