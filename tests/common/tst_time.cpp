/*
 * Checks the conversion of seconds since the epoch, held as a double, into local time text, and
 * the precision of the current time. The expected strings hold only in the zone set up before the
 * first test runs.
 */
#include "support/TestSupport.h"

#include "common/Time.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

class TestTime : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        // A fixed zone eight hours east of UTC, so that local time visibly differs from UTC.
        qputenv("TZ", "CST-8");
        // Makes the C library take up the changed variable. In this notation the sign is reversed,
        // so "CST-8" lies ahead of UTC.
        tzset();
    }

    void formatSeconds_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fraction cut") << "hh:mm:ss" << 59.9 << "08:00:59";
        QTest::newRow("epoch full") << "yyyy-MM-dd hh:mm:ss" << 0.0 << "1970-01-01 08:00:00";
        QTest::newRow("negative cut toward zero") << "yyyy-MM-dd hh:mm:ss" << -0.7 << "1970-01-01 08:00:00";
        // Cutting -1.5 toward zero gives -1, one second before 08:00:00; rounding down would give
        // 07:59:58.
        QTest::newRow("before epoch") << "yyyy-MM-dd hh:mm:ss" << -1.5 << "1970-01-01 07:59:59";
        // In UTC this is still 22:13:20 on 11-14; eight hours more pass midnight.
        QTest::newRow("day changes in local time") << "MM-dd hh:mm:ss" << 1700000000.999 << "11-15 06:13:20";
        QTest::newRow("version name codes") << "MMdd-hhmmss" << 1703980799.0 << "1231-075959";
        QTest::newRow("past 2038") << "yyyy-MM-dd" << 4102444800.0 << "2100-01-01";
    }
    void formatSeconds()
    {
        QFETCH(QString, format);
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        // The leading colons are needed because this slot has the same name and would hide the
        // function under test.
        QCOMPARE(::formatSeconds(format, seconds), expected);
    }

    void nowHasMilliseconds()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const double now = nowSeconds();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // The two clock readings bracket the value, with half a millisecond of slack for rounding
        // in the double.
        QVERIFY(now * 1000 >= double(before) - 0.5);
        QVERIFY(now * 1000 <= double(after) + 0.5);
    }
};

QTEST_MAIN(TestTime)
#include "tst_time.moc"
