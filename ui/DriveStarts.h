#pragma once
#include "engine/DriveWatch.h"
#include "store/TaskRecord.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

// Starts a pass of a task when its copy folder's drive is mounted again (tasks whose settings ask for
// it): every couple of seconds it reads the mount table once for each such task.
class DriveStarts : public QObject
{
    Q_OBJECT

public:
    // The window's tasks as they stand.
    using Tasks = std::function<QList<TaskRecord>()>;

    DriveStarts(Tasks tasks, int intervalMs, QObject *parent = nullptr);

    // Looks once, now.
    void look();

signals:
    // The copy folder of the task has come back on a drive mounted anew.
    void driveArrived(int taskId);

private:
    Tasks tasks;
    // A watch per task, made anew when the copy folder changes.
    std::map<int, std::pair<QString, std::unique_ptr<DriveWatch>>> watches;
    QTimer timer;
};
