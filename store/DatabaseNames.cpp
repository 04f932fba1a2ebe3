/*
 * Each name is a fixed prefix plus a task's id, mostly through taskDatabaseName. Qt finds
 * connections by name across the process, so uses open at the same time need different prefixes.
 */
#include "store/DatabaseNames.h"

QString taskDatabaseName(int taskId)
{
    return QStringLiteral("bak_") + QString::number(taskId);
}

QString taskDatabaseFile(int taskId)
{
    return QStringLiteral("data/") + taskDatabaseName(taskId) + QStringLiteral(".db");
}

QString workerConnectionName(int taskId)
{
    return QStringLiteral("t_") + taskDatabaseName(taskId);
}

QString versionConnectionName(int taskId)
{
    // Built on the bare id: task 7 gives t_main_7 beside its worker's t_bak_7.
    return QStringLiteral("t_main_") + QString::number(taskId);
}

QString historyConnectionName(int taskId)
{
    return QStringLiteral("h_") + taskDatabaseName(taskId);
}

QString outcomeConnectionName(int taskId)
{
    return QStringLiteral("l_") + taskDatabaseName(taskId);
}

QString otherPassConnectionName(int taskId)
{
    return QStringLiteral("w_") + taskDatabaseName(taskId);
}

QString restoreConnectionName(int taskId)
{
    return QStringLiteral("r_") + taskDatabaseName(taskId);
}

QString verifyConnectionName(int taskId)
{
    return QStringLiteral("v_") + taskDatabaseName(taskId);
}
