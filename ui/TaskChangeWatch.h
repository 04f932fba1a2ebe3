#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

// Notices what another program (the command-line tool) did to the window's tasks: a pass or a restore
// writes its history into the task's database, however short it was. Every interval it looks at the
// database files of the tasks, and once they changed it waits for the task's lock to be free and
// tells, so that the row can show how that pass ended. The window's own passes are taken for known
// (settle) as they end.
class TaskChangeWatch : public QObject
{
    Q_OBJECT

public:
    // The tasks to look at.
    using Tasks = std::function<QList<int>()>;

    TaskChangeWatch(Tasks tasks, int intervalMs, QObject *parent = nullptr);

    // Looks once, now.
    void look();
    // The task's files as they are now are known: a pass of this program changed them.
    void settle(int taskId);

signals:
    // Another program changed the task's database and let go of its lock: a pass or a restore of it
    // ended.
    void changedElsewhere(int taskId);

private:
    Tasks tasks;
    // Per task, what its database files looked like at the latest look.
    QHash<int, QString> stamps;
    // The tasks whose files changed, waiting for their lock to be free.
    QSet<int> changed;
    QTimer timer;
};
