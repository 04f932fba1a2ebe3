// What steers a running pass from outside its phases: a pause and its end while a large file is being
// copied (also from the request file another program writes), the low priority of the pass's threads,
// and automatic passes skipped while the computer runs on its battery.
#include "support/MockClock.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include "engine/PassPause.h"
#include "engine/Snapshot.h"
#include "engine/TaskRun.h"
#include "platform/PowerSource.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/HistoryTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Task : TestTask {
    QList<HistoryPassRow> history() const
    {
        const QString conn = QStringLiteral("check");
        openDatabase(QStringLiteral("bak_") + QString::number(record.id), conn);
        QList<HistoryPassRow> rows;
        loadPassHistory(rows, conn);
        closeDatabase(conn);
        return rows;
    }
};

QByteArray digestOf(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Md5);
    return f.open(QIODevice::ReadOnly) && h.addData(&f) ? h.result() : QByteArray();
}

// A file of mib MiB that no file system can keep as holes or share with another.
void writeLargeFile(const QString &path, int mib)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) ^ (i >> 9));
    for (int m = 0; m < mib; ++m) {
        memcpy(block.data(), &m, sizeof m);
        QCOMPARE(f.write(block), qint64(block.size()));
    }
}

// Bytes written so far into files below folder that this process holds open for writing (the copy's
// unnamed or temporary file), or -1 when it holds none.
qint64 bytesBeingWritten(const QString &folder)
{
    qint64 total = -1;
    for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = QStringLiteral("/proc/self/fd/") + fd;
        if (!QFile::symLinkTarget(path).startsWith(folder + QLatin1Char('/')))
            continue;
        struct stat st;
        if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
            total = qMax<qint64>(total, 0) + st.st_size;
    }
    return total;
}

QSet<int> threadIds()
{
    QSet<int> ids;
    for (const QString &t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(t.toInt());
    return ids;
}

constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassIdle = 3;

// Waits until run writes a copy into copyFolder (looked for often: the copy of a GiB takes a few
// seconds), then asks task id to pause.
void pauseOnceWriting(const TaskRun &run, int id, const QString &copyFolder)
{
    while (bytesBeingWritten(copyFolder) <= 0 && run.isRunning())
        QThread::usleep(500);
    QVERIFY(requestPause(id, 0));
}

// Every one of threads still running is at the idle I/O class and nice 10 when low, and at neither
// (nice at normalNice) otherwise.
void checkPriorities(const QSet<int> &threads, bool low, int normalNice)
{
    QVERIFY(!threads.isEmpty());
    for (const int tid : threads) {
        const long io = ::syscall(SYS_ioprio_get, kIoprioWhoProcess, tid);
        if (io < 0)
            continue; // ended meanwhile
        QVERIFY2((int(io >> 13) == kIoprioClassIdle) == low, qPrintable(QString::number(tid)));
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
        QVERIFY(errno == 0 || errno == ESRCH);
        if (errno == 0)
            QCOMPARE(nice, low ? 10 : normalNice);
    }
}

} // namespace

class TestPassControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
        openDatabase(kMainDatabase);
    }

    // A pause asked for while a large file is copied: within a second nothing more is written and the
    // file is not under its name; the threads of this automatic low-priority pass are at the idle I/O
    // class and nice 10 meanwhile; after the pause the same pass goes on and the copy equals the source.
    void pauseWhileCopyingAndLowPriority()
    {
        Task t;
        t.record.setting.contrast.md5 = true; // copies then read through the pass, piece by piece
        const QString big = t.record.targetPath + QStringLiteral("/big.bin");
        const QString copied = t.record.savePath + QStringLiteral("/big.bin");
        writeLargeFile(t.record.targetPath + QStringLiteral("/small.txt"), 1);
        {
            // The first pass: the snapshot and the copy folder the second one compares with.
            WorkerBackup first;
            first.setTask(t.record);
            first.start();
            QVERIFY(first.wait(120000));
            t.record.lastTime = int(QDateTime::currentSecsSinceEpoch());
        }
        writeLargeFile(big, 1024);
        MockClock clock;
        clock.letFilesAge();

        const QSet<int> before = threadIds();
        QStringList keywords;
        QMutex guard;
        TaskRun run(t.record.id);
        run.worker()->setLowPriority(true);
        connect(run.worker(), &WorkerBackup::signalRet, this, [&](const MysignalRetType &s) {
            QMutexLocker locker(&guard);
            keywords << s.keyword;
            if (s.keyword == QLatin1String("one_time_over"))
                run.requestStop();
        }, Qt::DirectConnection);
        const auto end = qScopeGuard([&]() {
            requestResume(t.record.id);
            run.stop();
        });
        QVERIFY(run.start(t.record, true));
        pauseOnceWriting(run, t.record.id, t.record.savePath);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer sincePause;
        sincePause.start();
        // Still for half a second: the copy has stopped writing.
        qint64 still = -1;
        QElapsedTimer stillFor;
        stillFor.start();
        for (;;) {
            const qint64 now = bytesBeingWritten(t.record.savePath);
            if (now != still) {
                still = now;
                stillFor.start();
            } else if (stillFor.elapsed() >= 500) {
                break;
            }
            QVERIFY2(sincePause.elapsed() < 10000,
                     qPrintable(QStringLiteral("the copy kept writing: %1 bytes, paused %2")
                                    .arg(now)
                                    .arg(pauseRequestedUntil(t.record.id))));
            QTest::qWait(10);
        }
        const qint64 stoppedAfter = sincePause.elapsed() - stillFor.elapsed();
        qInfo("writing stopped %lld ms after the pause was asked for, at %lld bytes", stoppedAfter, still);
        QVERIFY2(stoppedAfter < 1000, qPrintable(QString::number(stoppedAfter)));
        QVERIFY(still > 0 && still < (qint64(1024) << 20));
        QVERIFY(!QFile::exists(copied));
        QVERIFY(run.isRunning());

        checkPriorities(threadIds() - before, true, 0);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(requestResume(t.record.id));
        QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), 120000);
        QCOMPARE(keywords, (QStringList{"auto_running", "computing", "in_backup", "one_time_over", "recover_auto"}));
        QCOMPARE(digestOf(copied), digestOf(big));
        QCOMPARE(t.history().first().outcome, QStringLiteral("ok"));
        // The request is gone with the pass.
        QCOMPARE(pauseRequestedUntil(t.record.id), -1);
    }

    // A pass nobody asked to yield keeps the process's priority on every thread, also after a
    // low-priority run in the same process: paused while it copies a large file, none of its
    // threads is at the idle I/O class or at a nice value other than the process's.
    void normalPassNeverLowersItsPriority()
    {
        Task t;
        writeLargeFile(t.record.targetPath + QStringLiteral("/small.txt"), 1);
        errno = 0;
        const int ownNice = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
        QCOMPARE(errno, 0);
        {
            WorkerBackup first;
            first.setTask(t.record);
            first.setLowPriority(true);
            first.start();
            QVERIFY(first.wait(120000));
            t.record.lastTime = int(QDateTime::currentSecsSinceEpoch());
        }
        writeLargeFile(t.record.targetPath + QStringLiteral("/big.bin"), 1024);
        MockClock clock;
        clock.letFilesAge();

        const QSet<int> before = threadIds();
        TaskRun run(t.record.id);
        const auto end = qScopeGuard([&]() {
            requestResume(t.record.id);
            run.stop();
        });
        QVERIFY(run.start(t.record, false));
        pauseOnceWriting(run, t.record.id, t.record.savePath);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(run.isRunning());
        checkPriorities(threadIds() - before, false, ownNice);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(requestResume(t.record.id));
        QTRY_VERIFY_WITH_TIMEOUT(!run.isRunning(), 120000);
        QCOMPARE(t.history().first().outcome, QStringLiteral("ok"));
    }

    // An automatic run on times of day holds the task's lock only for its passes: not while it waits
    // for its first time, nor after the pass.
    void timesOfDayHoldNoLockWhileWaiting()
    {
        MockClock clock;
        Task t;
        writeFile(t.record.targetPath + QStringLiteral("/a.txt"), "a");
        clock.letFilesAge();
        const QTime soon = QDateTime::fromMSecsSinceEpoch(Clock::currentMSecsSinceEpoch() + 2 * 3600 * 1000).time();
        t.record.setting.autoBak.times = {QTime(soon.hour(), soon.minute())};
        // A task never backed up would catch up at once.
        t.record.setting.autoBak.catchUp = false;
        TaskRun run(t.record.id);
        std::atomic<int> passes{0};
        connect(run.worker(), &WorkerBackup::signalRet, this, [&](const MysignalRetType &s) {
            if (s.keyword == QLatin1String("one_time_over"))
                ++passes;
        }, Qt::DirectConnection);
        const auto end = qScopeGuard([&]() { run.stop(); });
        QVERIFY(run.start(t.record, true));
        QTRY_VERIFY(!taskLockHeld(t.record.id));
        QCOMPARE(passes.load(), 0);
        clock.advance(2 * 3600 * 1000 + 60 * 1000);
        QTRY_COMPARE(passes.load(), 1);
        QVERIFY(QFile::exists(t.record.savePath + QStringLiteral("/a.txt")));
        QTRY_VERIFY(!taskLockHeld(t.record.id));
    }

    // A request for a while ends by itself; one left from a pass that is gone pauses no later pass.
    void pauseForAWhile()
    {
        MockClock clock;
        QVERIFY(requestPause(7, Clock::currentMSecsSinceEpoch() + 60 * 60 * 1000));
        QVERIFY(pauseRequestedUntil(7) > 0);
        clock.advance(60 * 60 * 1000 + 1);
        QCOMPARE(pauseRequestedUntil(7), -1);
        QVERIFY(requestPause(7, 0));
        QCOMPARE(pauseRequestedUntil(7), 0);
        std::atomic<bool> stop{false};
        {
            PassPause pause(7, stop);
            QCOMPARE(pauseRequestedUntil(7), -1);
            QVERIFY(!pause.paused());
            QVERIFY(requestPause(7, 0));
            QTRY_VERIFY(pause.paused());
            QVERIFY(requestResume(7));
            QTRY_VERIFY(!pause.paused());
        }
    }

    // On battery (a discharging battery, no mains online) every automatic pass owed is skipped and kept
    // in the history; once on mains the next one runs. Devices' own batteries do not count.
    void batterySkipsAutomaticPasses()
    {
        QTemporaryDir power;
        const auto supply = [&](const QString &name, const QMap<QString, QByteArray> &values) {
            for (auto it = values.begin(); it != values.end(); ++it)
                writeFile(power.path() + QLatin1Char('/') + name + QLatin1Char('/') + it.key(), it.value() + '\n');
        };
        supply(QStringLiteral("AC"), {{"type", "Mains"}, {"online", "0"}});
        supply(QStringLiteral("BAT0"), {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "System"}});
        supply(QStringLiteral("hidpp_battery_0"), {{"type", "Battery"}, {"status", "Discharging"}, {"scope", "Device"}});
        setPowerSupplyRoot(power.path());
        const auto restore = qScopeGuard([]() { setPowerSupplyRoot(QString()); });
        QVERIFY(onBatteryPower());

        MockClock clock;
        Task t;
        writeFile(t.record.targetPath + QStringLiteral("/a.txt"), "a");
        clock.letFilesAge();
        t.record.setting.autoBak = {0, 10, 0, false};
        TaskRun run(t.record.id);
        run.worker()->setSkipOnBattery(true);
        std::atomic<int> passes{0};
        connect(run.worker(), &WorkerBackup::signalRet, this, [&](const MysignalRetType &s) {
            if (s.keyword == QLatin1String("one_time_over"))
                ++passes;
        }, Qt::DirectConnection);
        const auto end = qScopeGuard([&]() { run.stop(); });
        QVERIFY(run.start(t.record, true));
        QTRY_COMPARE(t.history().size(), 1);
        clock.advance(10 * 60 * 1000);
        QTRY_COMPARE(t.history().size(), 2);
        QCOMPARE(passes.load(), 0);
        for (const HistoryPassRow &row : t.history()) {
            QCOMPARE(row.kind, QStringLiteral("automatic"));
            QCOMPARE(row.outcome, QStringLiteral("cancelled"));
            QVERIFY(row.failure.contains(QStringLiteral("电池")));
        }
        QVERIFY(!QFile::exists(t.record.savePath + QStringLiteral("/a.txt")));

        supply(QStringLiteral("AC"), {{"online", "1"}});
        QVERIFY(!onBatteryPower());
        clock.advance(10 * 60 * 1000);
        QTRY_COMPARE(passes.load(), 1);
        QCOMPARE(t.history().first().outcome, QStringLiteral("ok"));
        QVERIFY(QFile::exists(t.record.savePath + QStringLiteral("/a.txt")));
    }
};

QTEST_GUILESS_MAIN(TestPassControl)
#include "tst_passcontrol.moc"
