/*
 * Compares a stamp of each task's database files with that of the previous look and reports a
 * changed task once its lock is free. The set changed carries a task over the looks in between, so
 * several writes under one held lock give one signal. settle makes the present files the new
 * baseline and withdraws a waiting report.
 */
#include "ui/TaskChangeWatch.h"

#include "engine/TaskLock.h"
#include "store/DatabaseNames.h"

#include <QFileInfo>

namespace {

// The size and time of change of the task's database and of its write-ahead log: a commit changes
// the log, a checkpoint the database.
QString stampOf(int taskId)
{
    // A missing file counts as "-", so a log that appears or goes is a change as well.
    QString stamp;
    const QString file = taskDatabaseFile(taskId);
    for (const QString &path : {file, file + QStringLiteral("-wal")}) {
        const QFileInfo info(path);
        stamp += info.exists() ? QString::number(info.size()) + QLatin1Char('@')
                + QString::number(info.lastModified().toMSecsSinceEpoch())
                               : QStringLiteral("-");
        stamp += QLatin1Char(';');
    }
    return stamp;
}

} // namespace

TaskChangeWatch::TaskChangeWatch(Tasks tasks, int intervalMs, QObject *parent)
    : QObject(parent), tasks(std::move(tasks))
{
    connect(&timer, &QTimer::timeout, this, &TaskChangeWatch::look);
    timer.start(intervalMs);
}

void TaskChangeWatch::look()
{
    QHash<int, QString> now;
    for (const int id : tasks()) {
        const QString stamp = stampOf(id);
        now.insert(id, stamp);
        // A task seen for the first time has no earlier stamp and only gets its baseline.
        const auto before = stamps.constFind(id);
        if (before != stamps.cend() && *before != stamp)
            changed.insert(id);
        if (changed.contains(id) && !taskLockHeld(id)) {
            changed.remove(id);
            emit changedElsewhere(id);
        }
    }
    stamps = now;
    // Tasks that went are forgotten.
    for (auto it = changed.begin(); it != changed.end();)
        it = now.contains(*it) ? std::next(it) : changed.erase(it);
}

void TaskChangeWatch::settle(int taskId)
{
    stamps.insert(taskId, stampOf(taskId));
    changed.remove(taskId);
}
