/*
 * Decides from a task's successive outcomes whether the user is told, and builds the wording.
 * take() weighs each outcome against the task's previous one and its mark in told; know() seeds
 * that previous outcome from history. takeStale() keeps its own times, so neither kind of notice
 * silences the other, though both set last.
 */
#include "ui/PassNotices.h"

#include "common/Time.h"

bool PassNotices::take(int taskId, Outcome outcome)
{
    const auto before = outcomes.constFind(taskId);
    const bool failedBefore = before != outcomes.cend() && *before == Outcome::Failed;
    // The previous outcome is read first because this overwrites it. Cancelled is stored too:
    // Failed, Cancelled, Failed gives two notices.
    outcomes.insert(taskId, outcome);
    switch (outcome) {
    case Outcome::Success:
        told.remove(taskId);
        return false;
    case Outcome::Cancelled:
        return false;
    case Outcome::Failed:
        // A standing warning must not hide that the backup now fails.
        if (failedBefore)
            return false;
        break;
    case Outcome::Warning:
        if (told.contains(taskId))
            return false;
        break;
    }
    // A failure sets the mark as well, so a warning after it stays silent until a success clears
    // the mark.
    told.insert(taskId);
    last = taskId;
    return true;
}

void PassNotices::know(int taskId, Outcome outcome)
{
    // An outcome already recorded by take() is newer than history and must not be replaced.
    if (!outcomes.contains(taskId))
        outcomes.insert(taskId, outcome);
}

bool PassNotices::takeStale(int taskId, qint64 lastSuccess, qint64 now, int days)
{
    constexpr qint64 kDay = 86400;
    // Exactly the limit counts as stale: with days 3, a gap of 259200 seconds passes.
    if (days <= 0 || lastSuccess <= 0 || now - lastSuccess < qint64(days) * kDay)
        return false;
    const auto toldAt = staleTold.constFind(taskId);
    if (toldAt != staleTold.cend() && now - *toldAt < kDay)
        return false;
    staleTold.insert(taskId, now);
    last = taskId;
    return true;
}

QString PassNotices::staleTitle()
{
    return QStringLiteral("备份长时间未成功");
}

QString PassNotices::staleMessage(const QString &label, int days, qint64 lastSuccess)
{
    return QStringLiteral("任务“%1”已有 %2 天以上没有成功备份（上次成功备份：%3）。点击查看备份记录。")
        .arg(label)
        .arg(days)
        .arg(formatSeconds(QStringLiteral("yyyy-MM-dd hh:mm"), double(lastSuccess)));
}

QString PassNotices::title(const PassReport &report)
{
    return report.outcome == Outcome::Failed ? QStringLiteral("备份失败") : QStringLiteral("备份有警告");
}

QString PassNotices::message(const QString &label, const PassReport &report)
{
    QString text = QStringLiteral("任务“%1”").arg(label);
    if (report.outcome == Outcome::Failed)
        text += QStringLiteral("备份失败：") + report.failure;
    else if (!report.warning.isEmpty())
        text += QStringLiteral("的备份已完成，") + report.warning
            + QStringLiteral("：在任务的“文件夹路径”右键菜单中选择“确认删除”，下次备份时删除。");
    else
        text += QStringLiteral("的备份已完成，但有 %1 个项目未备份。").arg(report.failedCount);
    // A warning without its own sentence has already given the count above.
    if (report.outcome == Outcome::Warning && !report.warning.isEmpty() && report.failedCount > 0)
        text += QStringLiteral("另有 %1 个项目未备份。").arg(report.failedCount);
    if (report.outcome == Outcome::Failed && report.failedCount > 0)
        text += QStringLiteral("另有 %1 个项目未备份。").arg(report.failedCount);
    return text + QStringLiteral("点击查看备份记录。");
}
