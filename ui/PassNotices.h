#pragma once
#include "engine/PassReport.h"

#include <QHash>
#include <QSet>
#include <QString>

// Which ended passes the tray tells the user of, and in what words: a failure whenever it follows
// any other outcome (成功, 有警告, 已取消), warnings once per task until a pass of that task succeeds
// again; and a task with automatic backup that has gone a number of days without a success, at most
// once a day. Cancelled passes change nothing.
class PassNotices
{
public:
    // Whether the pass of taskId that ended with this outcome gets a notice; remembers it.
    bool take(int taskId, Outcome outcome);
    // The outcome of the task's last pass before this session's, from its history: a failure that
    // follows a failure already told of gets no notice.
    void know(int taskId, Outcome outcome);
    // Whether the task, with automatic backup, gets the notice that it has had no success for days
    // (0: never told): its last success (seconds; 0 when none is known, then nothing is told) at least
    // that many days before now, and no such notice of it within the last day.
    bool takeStale(int taskId, qint64 lastSuccess, qint64 now, int days);
    // The task of the last notice taken, 0 before the first.
    int lastTask() const { return last; }

    // The title and the text of a notice: the task by label, the outcome and the count of items
    // not backed up, the sentence of a failure, and of deletions held back with how to confirm them.
    static QString title(const PassReport &report);
    static QString message(const QString &label, const PassReport &report);
    // The title and the text of the notice of a task without a success for days.
    static QString staleTitle();
    static QString staleMessage(const QString &label, int days, qint64 lastSuccess);

private:
    QSet<int> told; // tasks told of since their last success
    QHash<int, Outcome> outcomes; // the last outcome of each task
    QHash<int, qint64> staleTold; // when each task was last told it had no success for days
    int last = 0;
};
