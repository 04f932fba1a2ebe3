/*
 * On each timer tick, compares the current tasks with a map of drive watches and reports those
 * whose drive arrived.
 */
#include "ui/DriveStarts.h"

#include <QSet>

DriveStarts::DriveStarts(Tasks tasks, int intervalMs, QObject *parent) : QObject(parent), tasks(std::move(tasks))
{
    connect(&timer, &QTimer::timeout, this, &DriveStarts::look);
    timer.start(intervalMs);
}

void DriveStarts::look()
{
    QSet<int> wanted;
    for (const TaskRecord &t : tasks()) {
        if (!t.setting.autoBak.whenMounted)
            continue;
        wanted.insert(t.id);
        auto &watch = watches[t.id];
        if (!watch.second || watch.first != t.savePath) {
            // A new watch is first asked at the next look.
            watch = {t.savePath, std::make_unique<DriveWatch>(t.savePath)};
            continue;
        }
        if (watch.second->arrived())
            emit driveArrived(t.id);
    }
    // Drops watches of tasks that are gone or no longer ask for this.
    for (auto it = watches.begin(); it != watches.end();)
        it = wanted.contains(it->first) ? std::next(it) : watches.erase(it);
}
