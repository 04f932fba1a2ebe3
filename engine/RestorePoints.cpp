/*
 * Turns a task's record and version rows into the list of places to restore from, and finds one by
 * name. Rows keep the order they come in, since nothing here sorts them.
 */
#include "engine/RestorePoints.h"

#include "engine/RemoteRoots.h"
#include "engine/Roots.h"
#include "remote/SftpUrl.h"

namespace {

// A name read from the table must stay one folder below saveDir, or a restore would read elsewhere.
bool isFolderName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

QList<RestorePoint> restorePoints(const TaskRecord &task, const QList<VersionRow> &versions)
{
    QList<RestorePoint> points;
    const QString &saveDir = task.setting.version.saveDir;
    // Made only when one of the two folders is remote; each point on a server holds a share of it,
    // so it outlives this call.
    std::shared_ptr<RemoteRoots> remote;
    if (remote::isRemotePath(task.savePath) || remote::isRemotePath(saveDir))
        remote = std::make_shared<RemoteRoots>(task.setting.remote);
    // Decided per folder: a remote copy folder with local versions leaves the version points null.
    const auto on = [&remote](const QString &root) {
        return remote::isRemotePath(root) ? remote : std::shared_ptr<RemoteRoots>();
    };
    if (isUsableCopyRoot(task.savePath))
        points.append({QString(), task.lastTime, task.savePath, on(task.savePath)});
    if (!isUsableCopyRoot(saveDir))
        return points;
    for (const VersionRow &row : versions) {
        if (isFolderName(row.name))
            points.append({row.name, row.time, saveDir + QLatin1Char('/') + row.name, on(saveDir)});
    }
    return points;
}

bool loadRestorePoints(const TaskRecord &task, const QString &connection, QList<RestorePoint> &points)
{
    QList<VersionRow> rows;
    const bool read = loadVersionRows(task.id, rows, connection);
    // Built even after a failed read, so only the return value tells an unread table from a task
    // without versions.
    points = restorePoints(task, rows);
    return read;
}

int findRestorePoint(const QList<RestorePoint> &points, const QString &versionName)
{
    // An empty name can match only the copy folder in a list built above, as isFolderName drops
    // rows without a name.
    for (int i = 0; i < points.size(); ++i) {
        if (points.at(i).versionName == versionName)
            return i;
    }
    return -1;
}
