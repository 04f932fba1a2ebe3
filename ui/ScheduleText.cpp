/*
 * Puts an automatic run's schedule into words: weekdays and times when times are set, else the
 * interval. nextDueText takes the due time from scheduleState and appends scheduleText, so both
 * describe a schedule alike.
 */
#include "ui/ScheduleText.h"

#include "common/Clock.h"
#include "engine/Schedule.h"

#include <QDateTime>
#include <QStringList>

namespace {

// The lists are compared in order, so days must be ascending, and each must lie in 1 to 7, as it
// indexes names after subtracting 1. {1, 3} gives "每周一、三".
QString daysText(const QList<int> &days)
{
    static const char16_t *names[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};
    if (days.isEmpty() || days.size() == 7)
        return QStringLiteral("每天");
    if (days == QList<int>{1, 2, 3, 4, 5})
        return QStringLiteral("工作日");
    if (days == QList<int>{6, 7})
        return QStringLiteral("周末");
    QString text = QStringLiteral("每周");
    for (int i = 0; i < days.size(); ++i)
        text += (i ? QStringLiteral("、") : QString()) + QString::fromUtf16(names[days.at(i) - 1]);
    return text;
}

} // namespace

QString scheduleText(const TaskSetting::AutoBak &a)
{
    if (a.times.isEmpty()) {
        QString text = QStringLiteral("每");
        if (a.hour > 0)
            text += QStringLiteral(" %1 小时").arg(a.hour);
        if (a.minute > 0)
            text += QStringLiteral(" %1 分").arg(a.minute);
        // An interval with no part above zero still names a length, "每 1 秒"; 1 hour 30 minutes
        // leaves the seconds out.
        if (a.second > 0 || (a.hour <= 0 && a.minute <= 0))
            text += QStringLiteral(" %1 秒").arg(qMax(1, a.second));
        return text;
    }
    QStringList times;
    for (const QTime &t : a.times)
        times << t.toString(QStringLiteral("HH:mm"));
    return daysText(a.days) + QLatin1Char(' ') + times.join(QStringLiteral("、"));
}

QString nextDueText(const TaskSetting::AutoBak &a, int lastTime)
{
    // lastTime is in seconds; widening it before the multiplication keeps the milliseconds from
    // overflowing int.
    const ScheduleState s = scheduleState(a, qint64(lastTime) * 1000, Clock::currentMSecsSinceEpoch());
    QString text = QStringLiteral("下次自动备份：")
        + QDateTime::fromMSecsSinceEpoch(s.nextDue).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        + QStringLiteral("（") + scheduleText(a) + QStringLiteral("）");
    if (s.catchUp)
        text += QStringLiteral("，将补做错过的备份");
    return text;
}
