#pragma once
#include <QString>

#include <memory>

class QLockFile;

// One lock per task, taken by whatever runs a pass or a restore of it: the window or the command-line
// tool, in this process or in another one working on the same data/ folder. Neither runs a task while
// the other holds its lock. The lock is a file data/task_<id>.lock of the application folder (the
// current directory); a holder that died leaves no lock behind that keeps anyone out.
class TaskLock
{
public:
    explicit TaskLock(int taskId);
    // Lets go of the lock when held.
    ~TaskLock();
    TaskLock(const TaskLock &) = delete;
    TaskLock &operator=(const TaskLock &) = delete;

    // Takes the lock, waiting at most waitMs for a holder to let go. False when anyone holds it, this
    // object included, or when the lock file cannot be made (heldElsewhere then tells the two apart).
    bool tryLock(int waitMs = 0);
    // After a tryLock that failed: true when someone else holds the lock.
    bool heldElsewhere() const;
    void unlock();
    bool isLocked() const;

private:
    std::unique_ptr<QLockFile> file;
    bool held = false;
};

// Who holds a task's lock, as far as the lock file tells.
struct TaskLockHolder {
    qint64 pid = 0;
    QString program; // the file name of the holder's executable ("qinglange-cli", "qinglange-backup", ...)
};

// Whether someone holds the task's lock at this moment, and then who (holder may be nullptr). Takes
// and lets go of the lock to find out; a lock left by a holder that died counts as free, and so does a
// lock that cannot be made at all.
bool taskLockHeld(int taskId, TaskLockHolder *holder = nullptr);

// True for a program name that is the command-line tool's.
bool isCommandLineTool(const QString &program);
