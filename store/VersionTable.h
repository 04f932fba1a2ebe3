#pragma once
#include "store/DatabaseNames.h"

#include <QList>
#include <QString>

// The rows of table ver in data/main.db: one per version folder a task has made.
struct VersionRow {
    qint64 id = 0;
    QString name; // folder name in the task's version folder
    qint64 time = 0;
};

// The task's versions, newest first. False when the table does not answer, which is not the same as
// a task without versions: it would mean no rotation and a new folder on every pass.
bool loadVersionRows(int taskId, QList<VersionRow> &rows, const QString &connection);
bool insertVersionRow(int taskId, const QString &name, qint64 time, const QString &connection);
bool deleteVersionRow(qint64 rowId, const QString &connection);
// Every row of the task, when the task goes.
bool deleteVersionRowsOf(int taskId, const QString &connection = kMainDatabase);
