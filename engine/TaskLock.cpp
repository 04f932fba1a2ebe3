/*
 * Keeps runs of one task apart through a lock file named by its id, with held recording whether
 * this object owns it; taskLockHeld learns the state by trying the lock on a temporary TaskLock.
 */
#include "engine/TaskLock.h"

#include <QLockFile>

namespace {

QString lockPath(int taskId)
{
    return QStringLiteral("data/task_") + QString::number(taskId) + QStringLiteral(".lock");
}

} // namespace

TaskLock::TaskLock(int taskId) : file(std::make_unique<QLockFile>(lockPath(taskId)))
{
    // A pass may run for hours: only a holder that is gone makes the lock stale, never its age.
    file->setStaleLockTime(0);
}

TaskLock::~TaskLock()
{
    unlock();
}

bool TaskLock::tryLock(int waitMs)
{
    if (held)
        return false;
    held = file->tryLock(waitMs);
    return held;
}

void TaskLock::unlock()
{
    // Lets the destructor follow an explicit unlock without a second release.
    if (!held)
        return;
    file->unlock();
    held = false;
}

bool TaskLock::heldElsewhere() const
{
    // The error is that of the latest attempt, so before any tryLock this is false.
    return !held && file->error() == QLockFile::LockFailedError;
}

bool TaskLock::isLocked() const
{
    return held;
}

bool taskLockHeld(int taskId, TaskLockHolder *holder)
{
    TaskLock probe(taskId);
    // A lock won here is released by probe's destructor on return.
    if (probe.tryLock() || !probe.heldElsewhere())
        return false;
    if (holder) {
        QLockFile info(lockPath(taskId));
        QString host;
        *holder = TaskLockHolder();
        info.getLockInfo(&holder->pid, &host, &holder->program);
    }
    return true;
}

bool isCommandLineTool(const QString &program)
{
    return program == QLatin1String("qinglange-cli");
}
