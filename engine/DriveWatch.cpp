#include "engine/DriveWatch.h"

#include "common/Paths.h"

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

bool inTable(qint64 id, const QList<MountEntry> &table)
{
    for (const MountEntry &m : table) {
        if (m.id == id)
            return true;
    }
    return false;
}

} // namespace

DriveWatch::DriveWatch(const QString &folder) : folder(QDir::cleanPath(QDir::fromNativeSeparators(folder))), table(readMountTable())
{
}

bool DriveWatch::arrived()
{
    QList<MountEntry> now = readMountTable();
    if (now.isEmpty())
        return false;
    const MountEntry *mount = mountOf(folder, now);
    const bool came = mount && !table.isEmpty() && !inTable(mount->id, table) && isDir(folder);
    table = std::move(now);
    return came;
}
