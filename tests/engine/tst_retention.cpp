#include "engine/Retention.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <QtTest>

// The rules by age over hourly versions in a zone with daylight saving: exact kept sets around New
// Year and the changes of the clock, a simulated year applied hour by hour, the newest always kept.
class TestRetention : public QObject
{
    Q_OBJECT

private slots:
    void keptSets_data();
    void keptSets();
    void yearOfHourlyVersions();
};

static const QTimeZone kZone("Europe/Berlin");

static qint64 at(int y, int m, int d, int h)
{
    return QDateTime(QDate(y, m, d), QTime(h, 0), kZone).toSecsSinceEpoch();
}

// Every whole hour from `from` to `to`, both included, in seconds: a day of 23 or 25 hours
// holds as many versions.
static QList<qint64> hourly(qint64 from, qint64 to)
{
    QList<qint64> out;
    for (qint64 t = from; t <= to; t += 3600)
        out.append(t);
    return out;
}

static QSet<qint64> kept(const QList<RetentionVerdict> &verdicts)
{
    QSet<qint64> out;
    for (const RetentionVerdict &v : verdicts) {
        if (v.keep)
            out.insert(v.time);
    }
    return out;
}

void TestRetention::keptSets_data()
{
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<RetentionRules>("rules");
    QTest::addColumn<QList<qint64>>("expected");

    const qint64 jan3 = at(2026, 1, 3, 12);
    const QList<qint64> december = hourly(at(2025, 12, 1, 0), jan3);
    // Week 1 of 2026 began on Monday 29 December: its newest is the newest of all.
    QTest::newRow("weeks and months across New Year")
        << december << jan3 << RetentionRules{0, 0, 2, 2}
        << QList<qint64>{jan3, at(2025, 12, 28, 23), at(2025, 12, 31, 23)};
    QTest::newRow("three days, hours of today")
        << december << jan3 << RetentionRules{3, 3, 0, 0}
        << QList<qint64>{jan3, at(2026, 1, 3, 11), at(2026, 1, 3, 10), at(2026, 1, 2, 23), at(2026, 1, 1, 23)};
    const qint64 oct27 = at(2025, 10, 27, 12);
    // 26 October had 25 hours: its newest is 23:00 local, 22:00 UTC.
    QTest::newRow("a day of 25 hours") << hourly(at(2025, 10, 25, 0), oct27) << oct27 << RetentionRules{0, 3, 0, 0}
                                       << QList<qint64>{oct27, at(2025, 10, 26, 23), at(2025, 10, 25, 23)};
    const qint64 mar30 = at(2026, 3, 30, 5);
    QTest::newRow("a day of 23 hours") << hourly(at(2026, 3, 28, 0), mar30) << mar30 << RetentionRules{0, 3, 0, 0}
                                       << QList<qint64>{mar30, at(2026, 3, 29, 23), at(2026, 3, 28, 23)};
    // A period without versions is no reason to keep an older one in its place.
    QTest::newRow("gaps") << QList<qint64>{at(2026, 5, 1, 9), at(2026, 5, 3, 9), at(2026, 5, 3, 8), at(2026, 5, 10, 8)}
                          << at(2026, 5, 10, 9) << RetentionRules{0, 8, 0, 0}
                          << QList<qint64>{at(2026, 5, 10, 8), at(2026, 5, 3, 9)};
    QTest::newRow("no rule keeps the newest") << QList<qint64>{at(2026, 5, 1, 9), at(2026, 5, 3, 9)}
                                              << at(2027, 1, 1, 0) << RetentionRules{}
                                              << QList<qint64>{at(2026, 5, 3, 9)};
    QTest::newRow("nothing") << QList<qint64>{} << jan3 << RetentionRules{1, 1, 1, 1} << QList<qint64>{};
}

void TestRetention::keptSets()
{
    QFETCH(QList<qint64>, times);
    QFETCH(qint64, now);
    QFETCH(RetentionRules, rules);
    QFETCH(QList<qint64>, expected);
    const QList<RetentionVerdict> verdicts = applyRetention(times, now, rules, kZone);
    QCOMPARE(verdicts.size(), times.size());
    for (int i = 0; i < times.size(); ++i) {
        QCOMPARE(verdicts[i].time, times[i]);
        QVERIFY(!verdicts[i].why.isEmpty());
    }
    const QSet<qint64> want(expected.cbegin(), expected.cend());
    QCOMPARE(kept(verdicts), want);
}

// A version made every hour for a year, from June to June (both changes of the clock and New Year
// on the way), the rules applied after each one as the version step does: what is left at the end
// is exactly what the rules name, the same as one application to every version ever made.
void TestRetention::yearOfHourlyVersions()
{
    const RetentionRules rules{24, 7, 4, 12};
    const qint64 start = at(2025, 6, 1, 0), end = at(2026, 6, 1, 0);
    QList<qint64> all = hourly(start, end);
    QList<qint64> left;
    for (qint64 t : all) {
        left.append(t);
        QList<qint64> next;
        for (const RetentionVerdict &v : applyRetention(left, t, rules, kZone)) {
            if (v.keep)
                next.append(v.time);
        }
        left = next;
        QVERIFY(left.contains(t));
    }

    QSet<qint64> want;
    for (qint64 t = end - 23 * 3600; t <= end; t += 3600)
        want.insert(t);
    const QDate today(2026, 6, 1);
    // Today's newest is the newest of all; the six days before end at 23:00.
    want.insert(end);
    for (int d = 1; d < 7; ++d) {
        const QDate day = today.addDays(-d);
        want.insert(at(day.year(), day.month(), day.day(), 23));
    }
    // Monday 1 June starts the week of today; the three weeks before end on Sundays.
    for (int w = 1; w < 4; ++w) {
        const QDate sunday = today.addDays(-1 - 7 * (w - 1));
        want.insert(at(sunday.year(), sunday.month(), sunday.day(), 23));
    }
    // The eleven months before June end on their last days.
    for (int m = 1; m < 12; ++m) {
        const QDate last = today.addDays(-1).addMonths(-(m - 1));
        const QDate lastDay(last.year(), last.month(), last.daysInMonth());
        want.insert(at(lastDay.year(), lastDay.month(), lastDay.day(), 23));
    }
    QCOMPARE(QSet<qint64>(left.cbegin(), left.cend()), want);
    QCOMPARE(kept(applyRetention(all, end, rules, kZone)), want);
    // The last 24 hours (31 May 23:00 among them: a night, a Sunday and a month's end), five more
    // nights, two more Sundays, ten more months.
    QCOMPARE(want.size(), 24 + 5 + 2 + 10);
}

QTEST_GUILESS_MAIN(TestRetention)
#include "tst_retention.moc"
