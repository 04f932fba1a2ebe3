#include "ui/PassNotices.h"

bool PassNotices::take(int taskId, Outcome outcome)
{
    switch (outcome) {
    case Outcome::Success:
        told.remove(taskId);
        return false;
    case Outcome::Cancelled:
        return false;
    case Outcome::Warning:
    case Outcome::Failed:
        break;
    }
    if (told.contains(taskId))
        return false;
    told.insert(taskId);
    last = taskId;
    return true;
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
    if (report.outcome == Outcome::Warning && !report.warning.isEmpty() && report.failedCount > 0)
        text += QStringLiteral("另有 %1 个项目未备份。").arg(report.failedCount);
    if (report.outcome == Outcome::Failed && report.failedCount > 0)
        text += QStringLiteral("另有 %1 个项目未备份。").arg(report.failedCount);
    return text + QStringLiteral("点击查看备份记录。");
}
