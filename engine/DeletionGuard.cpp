/*
 * Weighs the deletions listed for a pass against the task's limits and, when they exceed them,
 * logs a warning and has the caller hold them.
 */
#include "engine/DeletionGuard.h"

#include "engine/PassLog.h"

bool deletionsHeld(const TaskSetting::Guard &guard, qint64 planned, qint64 entries)
{
    if (!guard.enable || planned <= 0)
        return false;
    // planned / entries > percent / 100, without a division.
    const bool share = planned >= guard.minCount && planned * 100 > qint64(guard.percent) * entries;
    return share || planned > guard.maxCount;
}

QString heldDeletionsSentence(qint64 planned, qint64 entries)
{
    // Adding half of entries rounds to the nearest percent: 2 of 3 gives (200 + 1) / 3 = 67. No
    // entries counts as 100.
    const qint64 percent = entries > 0 ? (planned * 100 + entries / 2) / entries : 100;
    return QStringLiteral("将从副本删除 %1 项（%2%），已暂停删除，请确认").arg(planned).arg(percent);
}

bool holdDeletions(const PassPlan &plan, const RedundancyPlan &list)
{
    if (!list.act || plan.task.lastTime == 0 || plan.task.allowDeletions)
        return false;
    if (!deletionsHeld(plan.task.setting.guard, list.entries, list.copyEntries))
        return false;
    if (plan.log)
        plan.log->warnPass(heldDeletionsSentence(list.entries, list.copyEntries));
    return true;
}
