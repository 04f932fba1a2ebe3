#include "engine/Schedule.h"

#include <QDateTime>

namespace {

constexpr qint64 kDayMSecs = 24 * 3600 * 1000;

// The instant the clock of zone reads time on date; for a time a daylight-saving change skips, the
// instant it would have read it on the offset before the change.
qint64 instantOf(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    const QDateTime local(date, time, zone);
    if (local.isValid())
        return local.toMSecsSinceEpoch();
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    const int before = zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(wall - kDayMSecs / 2, Qt::UTC));
    return wall - qint64(before) * 1000;
}

bool dayHolds(const TaskSetting::AutoBak &a, const QDate &date)
{
    return a.days.isEmpty() || a.days.contains(date.dayOfWeek());
}

} // namespace

qint64 scheduleInterval(const TaskSetting::AutoBak &a)
{
    return qMax<qint64>(1, qint64(a.hour) * 3600 + qint64(a.minute) * 60 + a.second) * 1000;
}

ScheduleState scheduleState(const TaskSetting::AutoBak &a, qint64 lastPass, qint64 now, const QTimeZone &zone)
{
    ScheduleState s;
    if (a.times.isEmpty()) {
        s.nextDue = lastPass > 0 ? lastPass + scheduleInterval(a) : now;
        s.due = s.nextDue <= now;
        return s;
    }
    s.clockTimes = true;
    const QDate today = QDateTime::fromMSecsSinceEpoch(now, zone).date();
    // A week and a day either side holds every weekday once, also across a change of offset.
    for (QDate d = today.addDays(-8); d <= today.addDays(8); d = d.addDays(1)) {
        if (!dayHolds(a, d))
            continue;
        for (const QTime &t : a.times) {
            const qint64 at = instantOf(d, t, zone);
            if (at <= now)
                s.lastDue = qMax(s.lastDue, at);
            else if (s.nextDue == 0 || at < s.nextDue)
                s.nextDue = at;
        }
    }
    s.due = s.lastDue > 0 && lastPass < s.lastDue;
    s.catchUp = s.due && a.catchUp;
    return s;
}
