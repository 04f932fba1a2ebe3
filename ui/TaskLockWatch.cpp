/*
 * Compares the locks held at two successive looks and reports a task that was held at the earlier
 * one and is free now.
 */
#include "ui/TaskLockWatch.h"

#include "engine/TaskLock.h"

TaskLockWatch::TaskLockWatch(IdleTasks idleTasks, int intervalMs, QObject *parent)
    : QObject(parent), idleTasks(std::move(idleTasks))
{
    connect(&timer, &QTimer::timeout, this, &TaskLockWatch::look);
    timer.start(intervalMs);
}

void TaskLockWatch::look()
{
    QSet<int> held;
    for (int id : idleTasks()) {
        if (taskLockHeld(id))
            held.insert(id);
        else if (heldElsewhere.contains(id))
            emit releasedElsewhere(id);
    }
    // Replaced whole, so a task no longer among the idle ones is forgotten without a signal.
    heldElsewhere = held;
}
