// The schedule of automatic runs as a function of the settings, the last pass and the clock: a
// simulated fortnight, day and week boundaries, a change of the clock, daylight-saving changes in a
// zone that has them, and the automatic timing driven by the test clock.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "common/Clock.h"
#include "engine/AutoTiming.h"
#include "engine/Schedule.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

#include <thread>

namespace {

// Fixed zone for expected times and their conversion, so the data rows give the same result
// whatever zone the machine is set to.
const QTimeZone berlin("Europe/Berlin");

// Reads a wall-clock time of Berlin and returns milliseconds since the epoch. The parsed value
// only lends its date and time fields; the zone is put on in the second step.
qint64 at(const QString &local)
{
    const QDateTime wall = QDateTime::fromString(local, QStringLiteral("yyyy-MM-dd HH:mm"));
    return QDateTime(wall.date(), wall.time(), berlin).toMSecsSinceEpoch();
}

// Inverse of at() for messages and comparisons, with 0 shown as "-". The zone abbreviation at the
// end tells CET from CEST, so a result that is an hour off around a change of the clock cannot
// pass as equal.
QString text(qint64 msecs)
{
    return msecs == 0 ? QStringLiteral("-")
                      : QDateTime::fromMSecsSinceEpoch(msecs, berlin).toString(QStringLiteral("yyyy-MM-dd HH:mm t"));
}

// Days count from 1 for Monday to 7 for Sunday, and an empty list means every day. The times stay
// in the order given, which some rows use to pass them unsorted.
TaskSetting::AutoBak schedule(const QStringList &times, const QList<int> &days, bool catchUp = true)
{
    TaskSetting::AutoBak a;
    for (const QString &t : times)
        a.times.append(QTime::fromString(t, QStringLiteral("HH:mm")));
    a.days = days;
    a.catchUp = catchUp;
    return a;
}

} // namespace

// Lets the settings travel in a QVariant, as data columns and QFETCH need; the macro has to stand
// at global scope, outside the namespace above.
Q_DECLARE_METATYPE(TaskSetting::AutoBak)

class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        // Without time zone data on the machine every expected value would be meaningless; a
        // failure here keeps the other tests from running.
        QVERIFY(berlin.isValid());
    }

    // Every quarter of an hour of a fortnight (Thursday 2026-01-01 to 2026-01-14), a run on the
    // workdays at 12:30 and every day at 22:00 for the other schedule, each pass made as soon as it is
    // owed: the passes are exactly the due times, and next and last due bracket every moment.
    void fortnight_data()
    {
        QTest::addColumn<TaskSetting::AutoBak>("a");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("工作日 12:30") << schedule({"12:30"}, {1, 2, 3, 4, 5})
                                     << QStringList{"2026-01-01 12:30", "2026-01-02 12:30", "2026-01-05 12:30",
                                                    "2026-01-06 12:30", "2026-01-07 12:30", "2026-01-08 12:30",
                                                    "2026-01-09 12:30", "2026-01-12 12:30", "2026-01-13 12:30",
                                                    "2026-01-14 12:30"};
        QStringList daily;
        for (int d = 1; d <= 14; ++d)
            daily << QStringLiteral("2026-01-%1 00:00").arg(d, 2, 10, QLatin1Char('0'))
                  << QStringLiteral("2026-01-%1 22:00").arg(d, 2, 10, QLatin1Char('0'));
        // The simulation takes its start as the last pass, so the 00:00 of 1 January counts as
        // served: 27 of the 28 times remain.
        daily.removeFirst(); // the fortnight starts at 00:00, after that midnight's run
        QTest::newRow("每天 00:00, 22:00") << schedule({"22:00", "00:00"}, {}) << daily;
        QTest::newRow("周末 09:00, 18:00") << schedule({"18:00", "09:00"}, {6, 7})
                                         << QStringList{"2026-01-03 09:00", "2026-01-03 18:00", "2026-01-04 09:00",
                                                        "2026-01-04 18:00", "2026-01-10 09:00", "2026-01-10 18:00",
                                                        "2026-01-11 09:00", "2026-01-11 18:00"};
        // Both times hold on both days, hence four runs a week. Neither lies on the quarter-hour
        // grid: Sunday's 23:59 is noticed at Monday 00:00 and Monday's 00:01 at 00:15, so the two
        // are seen as separate runs.
        QTest::newRow("周日 23:59, 周一 00:01") << schedule({"23:59", "00:01"}, {7, 1})
                                             << QStringList{"2026-01-04 00:01", "2026-01-04 23:59", "2026-01-05 00:01",
                                                            "2026-01-05 23:59", "2026-01-11 00:01",
                                                            "2026-01-11 23:59", "2026-01-12 00:01",
                                                            "2026-01-12 23:59"};
    }
    void fortnight()
    {
        QFETCH(TaskSetting::AutoBak, a);
        QFETCH(QStringList, expected);
        const qint64 start = at(QStringLiteral("2026-01-01 00:00"));
        const qint64 end = at(QStringLiteral("2026-01-15 00:00"));
        qint64 lastPass = start;
        QStringList passes;
        for (qint64 now = start; now < end; now += 15 * 60 * 1000) {
            const ScheduleState s = scheduleState(a, lastPass, now, berlin);
            QVERIFY(s.clockTimes);
            // The bounds are half open: a time that equals now is already the last due one, and
            // the next is strictly later.
            QVERIFY2(s.lastDue <= now && now < s.nextDue, qPrintable(text(now)));
            // Each schedule here names at least one weekday, so the next time is a week away at
            // most; January has no change of the clock to lengthen that week.
            QVERIFY2(s.nextDue - now <= 7LL * 24 * 3600 * 1000, qPrintable(text(now)));
            if (s.due) {
                // Records the time that was due, not the moment it was noticed. The first 16
                // characters leave out the zone, as in "2026-01-01 12:30".
                passes << text(s.lastDue).left(16);
                // The pass ends a second after it was noticed. Seen at 12:30:00 it ends at
                // 12:30:01, so at 12:45 the last due time lies before the last pass and is not
                // owed again.
                lastPass = now + 1000;
            }
        }
        QCOMPARE(passes, expected);
    }

    // One moment against the last pass: what is owed, caught up and due next.
    void moments_data()
    {
        QTest::addColumn<TaskSetting::AutoBak>("a");
        QTest::addColumn<QString>("lastPass");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("due");
        QTest::addColumn<bool>("catchUp");
        QTest::addColumn<QString>("next");
        const auto weekdays = schedule({"12:30"}, {1, 2, 3, 4, 5});
        QTest::newRow("off all weekend, Monday morning")
            << weekdays << "2026-01-09 13:00" << "2026-01-12 08:00" << false << false << "2026-01-12 12:30 CET";
        QTest::newRow("off over Friday's time")
            << weekdays << "2026-01-08 13:00" << "2026-01-12 08:00" << true << true << "2026-01-12 12:30 CET";
        // The missed time still counts as due with catching up switched off; just the catchUp flag
        // differs from the row above.
        QTest::newRow("missed, no catch-up")
            << schedule({"12:30"}, {}, false) << "2026-01-08 13:00" << "2026-01-12 08:00" << true << false
            << "2026-01-12 12:30 CET";
        QTest::newRow("never backed up") << schedule({"12:30"}, {}) << "-" << "2026-01-12 08:00" << true << true
                                         << "2026-01-12 12:30 CET";
        // The last pass lies four hours in the future of now. The latest due time is Friday's
        // 12:30, which is older than that pass, so nothing is owed.
        QTest::newRow("the clock went back past the last pass")
            << weekdays << "2026-01-12 13:00" << "2026-01-12 09:00" << false << false << "2026-01-12 12:30 CET";
        QTest::newRow("the clock jumped ahead over a time")
            << weekdays << "2026-01-12 09:00" << "2026-01-13 09:00" << true << true << "2026-01-13 12:30 CET";
        QTest::newRow("Friday night to Monday") << weekdays << "2026-01-09 13:00" << "2026-01-09 23:00" << false
                                                << false << "2026-01-12 12:30 CET";
        QTest::newRow("year's end") << schedule({"00:00"}, {}) << "2026-12-31 00:01" << "2026-12-31 23:59" << false
                                    << false << "2027-01-01 00:00 CET";
        // 2026-03-29: 02:00 CET becomes 03:00 CEST; 02:30 never shows on the clock.
        QTest::newRow("spring: the skipped time before the jump")
            << schedule({"02:30"}, {}) << "2026-03-28 03:00" << "2026-03-29 01:59" << false << false
            << "2026-03-29 03:30 CEST";
        // The skipped 02:30 is taken as 03:30 CEST on that day, so it is owed one minute later;
        // the day after is back at 02:30.
        QTest::newRow("spring: the skipped time after the jump")
            << schedule({"02:30"}, {}) << "2026-03-28 03:00" << "2026-03-29 03:31" << true << true
            << "2026-03-30 02:30 CEST";
        // Noon to noon is 23 hours here; adding a fixed 24 to Saturday's noon would give 13:00
        // CEST.
        QTest::newRow("spring: a time after the change")
            << schedule({"12:00"}, {}) << "2026-03-28 13:00" << "2026-03-29 11:59" << false << false
            << "2026-03-29 12:00 CEST";
        // 2026-10-25: 03:00 CEST becomes 02:00 CET; 02:30 shows twice and is due once.
        QTest::newRow("autumn: the doubled time, once")
            << schedule({"02:30"}, {}) << "2026-10-25 02:31" << "2026-10-25 04:00" << false << false
            << "2026-10-26 02:30 CET";
        // From 22:00 CEST to 22:00 CET is 25 hours. A fixed step of 24 would land on 21:00 CET,
        // which is this very moment, and report a run as due.
        QTest::newRow("autumn: the evening after the change")
            << schedule({"22:00"}, {}) << "2026-10-24 22:01" << "2026-10-25 21:00" << false << false
            << "2026-10-25 22:00 CET";
        // No clock times are set, so the interval of 1 hour 30 counts: 08:00 gives 09:30.
        QTest::newRow("interval: counts from the last pass")
            << TaskSetting::AutoBak{1, 30, 0, false, {}, {}, true} << "2026-01-12 08:00" << "2026-01-12 09:00"
            << false << false << "2026-01-12 09:30 CET";
        // With no last pass the next due time is now itself. That is not catching up, although the
        // setting allows it: no clock time was missed.
        QTest::newRow("interval: never backed up, at once")
            << TaskSetting::AutoBak{1, 30, 0, false, {}, {}, true} << "-" << "2026-01-12 09:00" << true << false
            << "2026-01-12 09:00 CET";
    }
    void moments()
    {
        QFETCH(TaskSetting::AutoBak, a);
        QFETCH(QString, lastPass);
        QFETCH(QString, now);
        QFETCH(bool, due);
        QFETCH(bool, catchUp);
        QFETCH(QString, next);
        // "-" stands for a last pass of 0, a task that has had none; at() could not parse it.
        const ScheduleState s = scheduleState(a, lastPass == QLatin1String("-") ? 0 : at(lastPass), at(now), berlin);
        QCOMPARE(s.due, due);
        QCOMPARE(s.catchUp, catchUp);
        QCOMPARE(text(s.nextDue), next);
    }

    // The run itself on the test clock: a missed time is caught up at the start, then the run waits for
    // the next time and starts its pass when the clock gets there.
    void timingOnTheTestClock()
    {
        MockClock clock;
        for (const bool catchUp : {true, false}) {
            // Read anew in each round, because the first round has moved the test clock on.
            const qint64 now = Clock::currentMSecsSinceEpoch();
            // Local time of the machine, not Berlin: AutoTiming is given no zone here.
            const QTime soon = QDateTime::fromMSecsSinceEpoch(now + 2 * 3600 * 1000).time();
            TaskSetting::AutoBak a;
            // Dropping the seconds puts the time up to a minute before now plus two hours: from
            // 10:00:40 it becomes 12:00.
            a.times = {QTime(soon.hour(), soon.minute())};
            a.catchUp = catchUp;
            std::atomic<bool> stop{false};
            // A last pass two days back leaves two daily times missed, about 46 and 22 hours ago,
            // whatever the hour of the test. They are made up by one pass, not two.
            AutoTiming timing(a, now - 2 * 24 * 3600 * 1000, stop);
            std::atomic<int> passes{0};
            std::thread run([&]() {
                // Each true from waitForPass() stands for one pass, whose end is reported back
                // before waiting again; false ends the thread.
                while (timing.waitForPass()) {
                    ++passes;
                    timing.passEnded(Clock::currentMSecsSinceEpoch());
                }
            });
            // Declared after everything the thread uses, so it stops and joins the thread before
            // those locals go. A failed check returns early from the function, and destroying a
            // thread that is still joinable would end the program.
            const auto end = qScopeGuard([&]() {
                stop = true;
                run.join();
            });
            if (catchUp)
                QTRY_COMPARE(passes.load(), 1);
            // That no further pass starts cannot be polled for, so the thread gets 100 ms of real
            // time to make a wrong one.
            QTest::qWait(100);
            QCOMPARE(passes.load(), catchUp ? 1 : 0);
            // The extra minute carries the clock safely past the due time in whole minutes.
            clock.advance(2 * 3600 * 1000 + 60 * 1000);
            QTRY_COMPARE(passes.load(), catchUp ? 2 : 1);
            // Another minute on, the time just served must not start a second pass.
            clock.advance(60 * 1000);
            QTest::qWait(100);
            QCOMPARE(passes.load(), catchUp ? 2 : 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
