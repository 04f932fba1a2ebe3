#pragma once
class TaskRun;

// Takes the task's lock for a command that changes something (the claim of run). A moment's wait
// lets a window that only looks whether the task is free let go again. On failure says why on
// standard error: who holds the lock, or that it could not be made.
bool takeTaskLock(TaskRun &run);
