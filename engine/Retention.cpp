#include "engine/Retention.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace {

// The periods a rule keeps one version of, as keys that order like the periods.
qint64 dayKey(const QDate &d)
{
    return d.toJulianDay();
}

qint64 weekKey(const QDate &d)
{
    // The Monday that starts the week: a week across New Year is one period.
    return d.toJulianDay() - (d.dayOfWeek() - 1);
}

qint64 monthKey(const QDate &d)
{
    return qint64(d.year()) * 12 + (d.month() - 1);
}

struct Rule {
    qint64 (*key)(const QDate &);
    qint64 oldestKept; // periods with a key below this one are past the rule
    QString why;
};

} // namespace

QList<RetentionVerdict> applyRetention(const QList<qint64> &times, qint64 now, const RetentionRules &rules,
                                       const QTimeZone &zone)
{
    QList<RetentionVerdict> out;
    out.reserve(times.size());
    for (qint64 t : times)
        out.append(RetentionVerdict{t, false, QStringLiteral("不在任何保留规则之内")});
    if (times.isEmpty())
        return out;

    const QDate today = QDateTime::fromSecsSinceEpoch(now, zone).date();
    const QList<Rule> periodRules = {
        {dayKey, dayKey(today) - (rules.days - 1), QStringLiteral("每天保留一个")},
        {weekKey, weekKey(today) - 7 * qint64(rules.weeks - 1), QStringLiteral("每周保留一个")},
        {monthKey, monthKey(today) - (rules.months - 1), QStringLiteral("每月保留一个")},
    };
    const int counts[] = {rules.days, rules.weeks, rules.months};

    // Newest first, so that the first version met in a period is the one it keeps.
    QList<int> order(times.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return times[a] > times[b]; });

    out[order.first()].keep = true;
    out[order.first()].why = QStringLiteral("最新的版本");
    QList<QHash<qint64, bool>> taken(periodRules.size());
    for (int i : order) {
        RetentionVerdict &v = out[i];
        const QDate date = QDateTime::fromSecsSinceEpoch(v.time, zone).date();
        if (!v.keep && rules.hours > 0 && v.time > now - qint64(rules.hours) * 3600) {
            v.keep = true;
            v.why = QStringLiteral("保留最近 %1 小时内的全部版本").arg(rules.hours);
        }
        for (int r = 0; r < periodRules.size(); ++r) {
            if (counts[r] <= 0)
                continue;
            const qint64 key = periodRules[r].key(date);
            // Every version marks its period, kept or not: an older one of the same period never
            // stands for it.
            if (key < periodRules[r].oldestKept || taken[r].contains(key))
                continue;
            taken[r].insert(key, true);
            if (!v.keep) {
                v.keep = true;
                v.why = periodRules[r].why;
            }
        }
    }
    return out;
}
