#include "engine/RemoveTree.h"

#include "common/Paths.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>

bool removeTree(const QString &given)
{
    // "link/" would name the link's target, not the link.
    QString path = given;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty())
        return false;
    const QByteArray native = fs::encodePath(path);
    if (fs::isLink(native) || !QFileInfo(path).isDir()) {
        if (!entryExists(path))
            return true;
        return fs::removeFile(native);
    }
    const QDir dir(path);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                            QDir::NoSort);
    for (const QString &name : names)
        removeTree(path + QLatin1Char('/') + name);
    QDir().rmdir(path);
    return !entryExists(path);
}
