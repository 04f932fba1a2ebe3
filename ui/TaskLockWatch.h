#pragma once
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

// Notices what another program (the command-line tool) runs on the window's tasks: every couple of
// seconds it looks at the lock of each task the window itself does not run, and tells when a task
// whose lock another program held is free again, so that the row can show how that pass ended.
class TaskLockWatch : public QObject
{
    Q_OBJECT

public:
    // The tasks to look at: those the window runs nothing of at this moment.
    using IdleTasks = std::function<QList<int>()>;

    TaskLockWatch(IdleTasks idleTasks, int intervalMs, QObject *parent = nullptr);

    // Looks once, now.
    void look();

signals:
    // Another program let go of the task's lock: a pass or a restore of it ended.
    void releasedElsewhere(int taskId);

private:
    IdleTasks idleTasks;
    QSet<int> heldElsewhere;
    QTimer timer;
};
