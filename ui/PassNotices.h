#pragma once
#include "engine/PassReport.h"

#include <QSet>
#include <QString>

// Which ended passes the tray tells the user of, and in what words: a pass that failed or has
// warnings, once per task until a pass of that task succeeds again. Cancelled passes change nothing.
class PassNotices
{
public:
    // Whether the pass of taskId that ended with this outcome gets a notice; remembers it.
    bool take(int taskId, Outcome outcome);
    // The task of the last notice taken, 0 before the first.
    int lastTask() const { return last; }

    // The title and the text of a notice: the task by label, the outcome and the count of items
    // not backed up, the sentence of a failure, and of deletions held back with how to confirm them.
    static QString title(const PassReport &report);
    static QString message(const QString &label, const PassReport &report);

private:
    QSet<int> told; // tasks told of since their last success
    int last = 0;
};
