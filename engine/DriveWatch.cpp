#include "engine/DriveWatch.h"

#include "common/Paths.h"
#include "remote/SftpUrl.h"

#include <QDir>

namespace {

const MountEntry *mountOf(const QString &folder, const QList<MountEntry> &table)
{
    const MountEntry *best = nullptr;
    for (const MountEntry &m : table) {
        const bool holds = m.mountPoint == QLatin1String("/") || folder == m.mountPoint
            || folder.startsWith(m.mountPoint.endsWith(QLatin1Char('/')) ? m.mountPoint : m.mountPoint + QLatin1Char('/'));
        // Of mounts stacked on one point the latest is the one seen: it comes last in the table.
        if (holds && (!best || m.mountPoint.size() >= best->mountPoint.size()))
            best = &m;
    }
    return best;
}

} // namespace

DriveWatch::DriveWatch(const QString &folder)
    : folder(QDir::cleanPath(QDir::fromNativeSeparators(folder))), remoteFolder(remote::isRemotePath(folder)),
      table(remoteFolder ? QList<MountEntry>() : readMountTable())
{
}

bool DriveWatch::arrived()
{
    if (remoteFolder)
        return false;
    QList<MountEntry> now = readMountTable();
    if (now.isEmpty())
        return false;
    const MountEntry *mount = mountOf(folder, now);
    // A mount id alone is handed out again: another mount gone meanwhile may have left it free.
    const bool came = mount && !table.isEmpty() && !table.contains(*mount) && isDir(folder);
    table = std::move(now);
    return came;
}
