#include "engine/RestorePoints.h"

#include "engine/Roots.h"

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
    if (isUsableRoot(task.savePath))
        points.append({QString(), task.lastTime, task.savePath});
    const QString &saveDir = task.setting.version.saveDir;
    if (!isUsableRoot(saveDir))
        return points;
    for (const VersionRow &row : versions) {
        if (isFolderName(row.name))
            points.append({row.name, row.time, saveDir + QLatin1Char('/') + row.name});
    }
    return points;
}

bool loadRestorePoints(const TaskRecord &task, const QString &connection, QList<RestorePoint> &points)
{
    QList<VersionRow> rows;
    const bool read = loadVersionRows(task.id, rows, connection);
    points = restorePoints(task, rows);
    return read;
}

int findRestorePoint(const QList<RestorePoint> &points, const QString &versionName)
{
    for (int i = 0; i < points.size(); ++i) {
        if (points.at(i).versionName == versionName)
            return i;
    }
    return -1;
}
