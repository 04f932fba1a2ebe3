#pragma once
#include "app/cli/CliArgs.h"
#include "store/TaskRecord.h"

// The tool's commands, on the application folder already entered and its connection "main" open.
// Each returns the tool's exit code (app/cli/ExitCodes.h).

// list: one item per task, oldest first.
int listTasks();
// add: a task of the command's folders with the defaults for new tasks; prints its id.
int addTask(const CliCommand &command);
// history: one item per pass and restore of the task, newest first.
int listHistory(const TaskRecord &task);
// run: one pass of the task, as the window's manual backup runs it, under the task's lock.
int runTask(const TaskRecord &task, const CliCommand &command);
// versions: one item per kept state of the command's path, newest first.
int listVersions(const TaskRecord &task, const CliCommand &command);
// schedule: the next due time of the task's automatic run and whether a missed time is owed.
int showSchedule(const TaskRecord &task);
// pause, resume: the request to the task's running pass; failed when none runs.
int pauseTask(const TaskRecord &task, const CliCommand &command);
int resumeTask(const TaskRecord &task);
// restore: the command's path from the copy folder or a version, under the task's lock.
int restoreItems(const TaskRecord &task, const CliCommand &command);
// verify: reads the copy folder (or the command's share of it) back, under the task's lock.
int verifyCopy(const TaskRecord &task, const CliCommand &command);
