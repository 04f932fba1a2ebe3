#pragma once
#include "store/DatabaseNames.h"
#include "store/TaskRecord.h"

#include <QList>
#include <QString>

// The statements of table task in data/main.db. Every path, note, setting and time is a bound value.

// Every row of "select * from task", in result order (ascending id).
QList<TaskRecord> loadTasks(const QString &connection = kMainDatabase);
// The row of the task with these folders; an empty map when there is none.
QVariantMap findTaskRow(const QString &targetPath, const QString &savePath, const QString &connection = kMainDatabase);
// Inserts a task with its folders, note (never NULL) and settings; lastTime reads 0 until a pass ends.
// Returns the new row's id; 0 when it could not be inserted.
int insertTask(const TaskRecord &record, const QString &connection = kMainDatabase);
bool deleteTaskRow(int taskId, const QString &connection = kMainDatabase);
bool storeTaskNote(int taskId, const QString &note, const QString &connection = kMainDatabase);
bool storeTaskSetting(int taskId, const TaskSetting &setting, const QString &connection = kMainDatabase);
// The end of a pass: seconds since the epoch.
bool storeLastTime(int taskId, int seconds, const QString &connection = kMainDatabase);
