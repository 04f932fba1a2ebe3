// The time left of a running phase, on the test clock: passes over uniform files, reported as the
// pass's log reports them (the bytes of the files done so far, at intervals).
#include "support/MockClock.h"

#include "engine/PassReport.h"
#include "ui/RowLook.h"
#include "ui/TimeLeft.h"

#include <QTest>
#include <cmath>

class TestTimeLeft : public QObject
{
    Q_OBJECT

private slots:
    // From 10 % on the estimate stays within half of the time truly left, whatever came before the
    // first byte; nothing is said before three seconds of work.
    void uniformFiles_data()
    {
        QTest::addColumn<int>("startMSecs");  // before the first file is copied
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("fileMSecs");   // time per file
        QTest::addColumn<int>("reportMSecs"); // time between two reports
        QTest::newRow("at once, many small files") << 0 << 2000 << 10 << 100;
        QTest::newRow("slow start, short pass") << 8000 << 200 << 50 << 100;
        QTest::newRow("slow start, long pass") << 20000 << 600 << 500 << 250;
        QTest::newRow("big files, seldom reports") << 3000 << 40 << 1500 << 1000;
    }
    void uniformFiles()
    {
        QFETCH(int, startMSecs);
        QFETCH(int, files);
        QFETCH(int, fileMSecs);
        QFETCH(int, reportMSecs);
        const qint64 fileBytes = 1 << 20;
        const qint64 total = files * fileBytes;
        const qint64 workMSecs = qint64(files) * fileMSecs;
        MockClock clock;
        TimeLeft estimate;
        estimate.restart(0);
        int checked = 0;
        for (qint64 t = reportMSecs; t < startMSecs + workMSecs; t += reportMSecs) {
            clock.advance(reportMSecs);
            const qint64 working = qMax<qint64>(0, t - startMSecs);
            const qint64 done = working / fileMSecs * fileBytes;
            estimate.add(done);
            const qint64 said = estimate.secondsLeft(total);
            if (working < 3000) {
                QVERIFY2(said < 0, qPrintable(QStringLiteral("said %1 s after %2 ms of work").arg(said).arg(working)));
                continue;
            }
            if (done * 10 < total)
                continue;
            const double left = double(startMSecs + workMSecs - t) / 1000.0;
            // The log counts a file's bytes once the file is copied, and the seconds are rounded up:
            // near the end no estimate can come closer than one file's time and a second.
            const double slack = std::max(0.5 * left, fileMSecs / 1000.0 + 1.0);
            QVERIFY2(said >= 0 && std::abs(double(said) - left) <= slack,
                     qPrintable(QStringLiteral("at %1 %: said %2 s, %3 s left").arg(done * 100 / total).arg(said).arg(left)));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // A pause fades out of the speed within the window; a new phase starts from nothing.
    void pauseAndRestart()
    {
        MockClock clock;
        TimeLeft estimate;
        estimate.restart(0);
        qint64 done = 0;
        for (int i = 0; i < 100; ++i) {
            clock.advance(100);
            done += 1000;
            estimate.add(done);
        }
        QCOMPARE(qRound(estimate.bytesPerSecond()), 10000);
        for (int i = 0; i < 60; ++i) {
            clock.advance(100);
            estimate.add(done);
        }
        QCOMPARE(estimate.bytesPerSecond(), 0.0);
        QCOMPARE(estimate.secondsLeft(done * 2), qint64(-1));
        estimate.restart(done);
        clock.advance(100);
        estimate.add(done + 1000);
        QCOMPARE(estimate.bytesPerSecond(), -1.0);
    }

    // The tool tip says the speed and the time left once they are known, and neither before.
    void tip()
    {
        PassProgress p;
        p.phase = Phase::Copying;
        p.bytesDone = 10 << 20;
        p.bytesTotal = 110 << 20;
        const QString known = progressTip(p, 1 << 20, 100);
        QVERIFY2(known.contains(QStringLiteral("\n速度：1.0 MB/秒\n剩余时间：约 1 分 40 秒")), qPrintable(known));
        const QString early = progressTip(p, -1, -1);
        QVERIFY(!early.contains(QStringLiteral("速度")) && !early.contains(QStringLiteral("剩余")));
    }
};

QTEST_GUILESS_MAIN(TestTimeLeft)
#include "tst_timeleft.moc"
