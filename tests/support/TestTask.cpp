#include "support/TestTask.h"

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
