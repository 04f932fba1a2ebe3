/*
 * Sets up a task with its own folders and database, and runs the backup worker over it pass by
 * pass. Each pass changes the record for the next, so the order of calls in a test matters.
 */
#include "support/TestTask.h"

#include "engine/WorkerBackup.h"

#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/Database.h"

#include <QDir>

namespace {

int nextTaskId = 1;

} // namespace

TestTask::TestTask()
{
    // A new id per task keeps the databases of one program's tasks apart, as their names come from
    // the id.
    record.id = nextTaskId++;
    record.targetPath = dir.path() + QStringLiteral("/src");
    record.savePath = dir.path() + QStringLiteral("/copy");
    QDir().mkpath(record.targetPath);
    const DatabaseHandle setup(taskDatabaseName(record.id), QStringLiteral("setup"));
    createSnapshotTable(setup.connection());
}

QList<QVariantMap> TestTask::rows() const
{
    const DatabaseHandle check(taskDatabaseName(record.id), QStringLiteral("check"));
    return queryAll(QStringLiteral("select * from main order by id"), check.connection());
}

PassReport TestTask::pass(PassResult *result)
{
    WorkerBackup worker;
    worker.setTask(record);
    worker.start();
    // The report and result are read only after the worker has ended.
    worker.wait();
    record.lastTime = 1;
    record.fullScan = false;
    record.diffScan = true;
    if (result)
        *result = worker.passResult();
    return worker.passReport();
}

TaskRecord redundancyTask(const QString &src, const QString &copy, const QString &mode)
{
    TaskRecord task;
    task.id = 9;
    task.targetPath = src;
    task.savePath = copy;
    // Any other mode leaves all three flags false.
    task.setting.redundance.notDel = mode == QLatin1String("notDel");
    task.setting.redundance.atOnce = mode == QLatin1String("atOnce");
    task.setting.redundance.recycle = mode == QLatin1String("recycle");
    return task;
}
