/*
 * Creates and deletes tasks, keeping the task row, the snapshot database and the version rows in
 * step. Both ways clear the database files through one helper: creation before it makes a new
 * table, deletion once the row is gone.
 */
#include "engine/TaskSetup.h"

#include "common/Paths.h"
#include "engine/TaskRun.h"
#include "store/DatabaseHandle.h"
#include "store/SnapshotTable.h"
#include "store/TaskTable.h"
#include "store/VersionTable.h"

#include <QFile>

namespace {

// The snapshot database with every side file the driver may keep beside it. A file that cannot be
// removed (still open elsewhere) stays.
void removeTaskDatabase(int id)
{
    const QString file = taskDatabaseFile(id);
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
        if (isFile(file + QLatin1String(suffix)))
            QFile::remove(file + QLatin1String(suffix));
    }
}

} // namespace

int createTask(const TaskRecord &record, const QString &connection)
{
    const int id = insertTask(record, connection);
    if (id == 0)
        return 0;
    // Declared before snapshot, so it is destroyed after it: the database handle goes first.
    TaskRun claimed(id);
    claimed.claim();
    removeTaskDatabase(id);
    const DatabaseHandle snapshot(taskDatabaseName(id));
    createSnapshotTable(snapshot.connection());
    return id;
}

void dropExclusionsOutside(TaskSetting &setting, const QString &source)
{
    // Backwards, because removeAt shifts later entries down: removing index 1 of three moves index
    // 2 there, already checked.
    for (qsizetype i = setting.exclPaths.size() - 1; i >= 0; --i) {
        if (!isInside(source, setting.exclPaths.at(i).path, true))
            setting.exclPaths.removeAt(i);
    }
}

bool deleteTask(TaskRun &claimed, const QString &connection)
{
    const int id = claimed.taskId();
    // First, so that a failure here leaves the database and version rows untouched.
    if (!deleteTaskRow(id, connection))
        return false;
    removeTaskDatabase(id);
    deleteVersionRowsOf(id, connection);
    return true;
}
