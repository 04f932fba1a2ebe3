#include "engine/RestoreStates.h"

#include "engine/Digest.h"
#include "engine/RestorePath.h"
#include "platform/FileSystem.h"

#include <QMap>

namespace {

// The folder relative below root, or an empty path when a link stands on the way or at it.
QByteArray reachable(const QString &root, const QString &relative)
{
    QByteArray path = fs::encodePath(root);
    for (const QString &part : relativeParts(relative)) {
        path.append('/').append(fs::encodePath(part));
        if (fs::isLink(path))
            return QByteArray();
    }
    return path;
}

KeptItem itemOf(const fs::PathStat &stat)
{
    KeptItem item;
    if (stat.isFile)
        item.kind = KeptItem::Kind::File;
    else if (stat.isDir)
        item.kind = KeptItem::Kind::Folder;
    item.size = stat.isFile ? stat.size : 0;
    item.modifiedMSecs = stat.modifiedMSecs;
    return item;
}

} // namespace

KeptItem keptItemAt(const QString &root, const QString &relative)
{
    const QByteArray path = reachable(root, relative);
    if (path.isEmpty())
        return KeptItem();
    return itemOf(fs::statPath(path));
}

QList<KeptState> keptStates(const QList<RestorePoint> &points, const QString &relative)
{
    QList<KeptState> states;
    for (int i = 0; i < points.size(); ++i) {
        const KeptItem item = keptItemAt(points.at(i).root, relative);
        if (item.exists())
            states.append({i, item});
    }
    return states;
}

CurrentMatch compareWithCurrent(const QString &root, const QString &relative, const KeptItem &item,
                                const QString &currentPath, bool byMd5)
{
    if (item.kind == KeptItem::Kind::Folder)
        return CurrentMatch::Folder;
    const fs::PathStat current = fs::statPath(currentPath);
    if (!current.isFile)
        return CurrentMatch::NoCurrent;
    // Whole seconds, as the snapshot compares: a copy on a file system with coarser times is no change.
    if (current.size != item.size || current.modifiedMSecs / 1000 != item.modifiedMSecs / 1000)
        return CurrentMatch::Differs;
    if (byMd5 && fileDigest(pathBelow(root, relative)) != fileDigest(currentPath))
        return CurrentMatch::Differs;
    return CurrentMatch::Same;
}

QList<KeptChild> keptChildren(const QList<RestorePoint> &points, const QString &relative)
{
    // Keyed by the name as compared, then its kind: folders sort before files.
    QMap<std::pair<bool, QString>, KeptChild> merged;
    for (int i = 0; i < points.size(); ++i) {
        const QByteArray dir = reachable(points.at(i).root, relative);
        if (dir.isEmpty())
            continue;
        fs::readFolder(dir, [&](const fs::FolderEntry &entry) {
            if (entry.isLink)
                return;
            const QString name = fs::decodePath(entry.name);
            const bool isDir = entry.stat.isDir;
            KeptChild &child = merged[{!isDir, name.toCaseFolded() + QChar(0) + name}];
            child.name = name;
            child.isDir = isDir;
            child.points.append(i);
        });
    }
    return merged.values();
}
