#include "ui/SettingSummary.h"

#include <QStringList>

namespace {

// "jpg png" -> "jpg、png", as the walk reads the list (blank text gives none).
QString suffixes(const QString &text)
{
    const QString simplified = text.simplified();
    return simplified.isEmpty() ? QString() : simplified.split(QLatin1Char(' ')).join(QStringLiteral("、"));
}

} // namespace

QString settingSummary(const TaskSetting &s, bool remoteCopy)
{
    // The same choices the walk's filter makes: admitted suffixes replace the excluded ones.
    QStringList left;
    if (s.exclude.hide)
        left << QStringLiteral("隐藏文件");
    if (s.admit.enable) {
        const QString admitted = suffixes(s.admit.ext);
        left << (admitted.isEmpty() ? QStringLiteral("所有文件") : QStringLiteral("扩展名不是 %1 的文件").arg(admitted));
    } else if (s.exclude.enable) {
        const QString excluded = suffixes(s.exclude.ext);
        if (!excluded.isEmpty())
            left << QStringLiteral("扩展名为 %1 的文件").arg(excluded);
        if (s.exclude.lnk)
            left << QStringLiteral("快捷方式（.lnk）");
    }
    if (s.exclude.sub)
        left << QStringLiteral("子文件夹");
    if (!s.exclPaths.isEmpty())
        left << QStringLiteral("排除的 %1 个路径").arg(s.exclPaths.size());

    // As the redundancy step reads the choice: deleting at once wins over the recycle bin, which a
    // server does not have.
    const TaskSetting::Redundance &r = s.redundance;
    const bool recycles = r.recycle && !remoteCopy;
    const QString deleted = r.notDel || !(r.atOnce || recycles) ? QStringLiteral("保留在副本中")
                          : r.atOnce                             ? QStringLiteral("立即从副本删除")
                                                                 : QStringLiteral("从副本移到回收站");
    const TaskSetting::Version &v = s.version;
    const bool byAge = v.keepHours > 0 || v.keepDays > 0 || v.keepWeeks > 0 || v.keepMonths > 0;
    const QString versions = !v.enable ? QStringLiteral("关闭")
                           : byAge    ? QStringLiteral("按时间保留")
                                      : QStringLiteral("保留 %1 个").arg(v.num);
    return QStringLiteral("不备份：%1；源中删除的文件：%2；版本：%3")
        .arg(left.isEmpty() ? QStringLiteral("无") : left.join(QStringLiteral("、")), deleted, versions);
}
