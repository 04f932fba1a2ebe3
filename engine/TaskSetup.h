#pragma once
#include "store/DatabaseNames.h"
#include "store/TaskRecord.h"

class TaskRun;

// Making and deleting a task, each under the task's lock (engine/TaskRun), on the calling thread.

// Adds the task's row to table task on connection and gives it an empty snapshot database in place
// of any file left under its id (by an earlier installation or a failed removal), under the new
// task's lock. Returns the new id; 0 when the row could not be added.
int createTask(const TaskRecord &record, const QString &connection = kMainDatabase);

// Drops from setting the excluded paths that do not lie inside source, the folder of the task it is for:
// the defaults for new tasks may name paths of another task's source.
void dropExclusionsOutside(TaskSetting &setting, const QString &source);

// Deletes the task of claimed, which must hold the task's lock (a claim that succeeded): its row,
// its snapshot database with the driver's side files, and its version rows. The copy and version
// folders stay. False when the row could not be deleted.
bool deleteTask(TaskRun &claimed, const QString &connection = kMainDatabase);
