// The run controller on real workers, without a window: what a row is told over a run and in which
// order, the hand-over that makes the passes after an automatic first backup differential, and the
// release of every worker.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/TaskRun.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/Sql.h"
#include "store/TaskTable.h"
#include "ui/TaskRunner.h"
#include "engine/PassReport.h"

#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>
#include <unistd.h>

namespace {

const int passWaitMs = 60000;

QString nameOf(RowActivity a)
{
    const char *const names[] = {"Idle", "FirstBackup", "UpdatingMd5", "Computing", "BackingUp", "AutoRunning",
                                 "AutoResting"};
    return QString::fromLatin1(names[static_cast<int>(a)]);
}

QString nameOf(RowControls c)
{
    const char *const names[] = {"Idle", "Starting", "Running"};
    return QString::fromLatin1(names[static_cast<int>(c)]);
}

QString nameOf(ScanMode m)
{
    const char *const names[] = {"FullChosen", "DiffChosen", "FullOnly", "DiffOnly"};
    return QString::fromLatin1(names[static_cast<int>(m)]);
}

// The kinds of ending a pass can have, as the run controller passes them on.
enum class Ending { Success, Unwritable, SourceMissing, DiskFull, Cancelled };

// The passes the history of a task holds, newest first, with the items of the newest.
QList<QPair<qint64, PassReport>> historyOf(int id, QList<FailedItem> *newestItems)
{
    const QString connection = QStringLiteral("history_check");
    openDatabase(taskDatabaseName(id), connection);
    const QList<QPair<qint64, PassReport>> passes = loadPassReports(connection);
    *newestItems = passes.isEmpty() ? QList<FailedItem>() : loadFailedItems(passes.first().first, connection);
    closeDatabase(connection);
    return passes;
}

int storedLastTime(int id)
{
    return queryOne(QStringLiteral("select lastTime from task where id = ?"), kMainDatabase, {id})
        .value(QStringLiteral("lastTime"))
        .toInt();
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestTaskRunner : public QObject
{
    Q_OBJECT

    MockClock clock; // files age and automatic intervals pass by moving it
    QTemporaryDir tmp;
    QList<TaskRecord> tasks; // held the way the window holds them
    QStringList told;        // what the task's row was told, in order

    // A stored task over a small tree (3 files, 1 folder), never backed up.
    int addTask(const TaskSetting &setting)
    {
        TaskRecord r;
        r.targetPath = tmp.filePath(QStringLiteral("src"));
        r.savePath = tmp.filePath(QStringLiteral("copy"));
        r.setting = setting;
        writeFile(r.targetPath + QStringLiteral("/a.txt"), "alpha");
        writeFile(r.targetPath + QStringLiteral("/b.txt"), "beta");
        writeFile(r.targetPath + QStringLiteral("/sub/c.txt"), "gamma");
        insertTask(r);
        r.id = findTaskRow(r.targetPath, r.savePath).value(QStringLiteral("id")).toInt();
        tasks = {r};
        clock.letFilesAge();
        return r.id;
    }

    // Records every signal; the record changes as the window's cells change it.
    void listen(TaskRunner &runner)
    {
        // The choice goes into the record as the window's scan-mode cell puts it there.
        connect(&runner, &TaskRunner::scanModeChanged, this, [this](int, ScanMode m) {
            told << QStringLiteral("scan ") + nameOf(m);
            tasks[0].fullScan = m == ScanMode::FullChosen || m == ScanMode::FullOnly;
            tasks[0].diffScan = !tasks[0].fullScan;
        });
        connect(&runner, &TaskRunner::rowChanged, this, [this](int, const RowState &s) {
            told << QStringLiteral("row %1/%2")
                        .arg(s.activity ? nameOf(*s.activity) : QStringLiteral("-"),
                             s.controls ? nameOf(*s.controls) : QStringLiteral("-"));
        });
        connect(&runner, &TaskRunner::updateCountReady, this,
                [this](int, const PassResult &r) { told << QStringLiteral("count %1").arg(r.count); });
        connect(&runner, &TaskRunner::passEnded, this, [this](int id, int t) {
            told << QStringLiteral("time");
            QCOMPARE(storedLastTime(id), t);
            tasks[0].lastTime = t;
        });
        connect(&runner, &TaskRunner::passReported, this, [this](int, const PassReport &r) {
            told << QStringLiteral("report ") + outcomeKey(r.outcome);
            reports << r;
        });
    }

    QList<PassReport> reports; // what passReported told, in order

    TaskRunner::TaskLookup lookup()
    {
        return [this](int id) { return !tasks.isEmpty() && tasks.at(0).id == id ? &tasks.at(0) : nullptr; };
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(tmp.isValid());
    }

    void init()
    {
        freshAppFolder();
        QVERIFY(openDatabase(kMainDatabase).isOpen());
        told.clear();
        reports.clear();
    }

    // A manual first backup: the row follows the reports, and the worker whose own report ended the
    // run is released once that report is handled.
    void manualPass()
    {
        const int id = addTask(TaskSetting());
        TaskRunner runner(lookup());
        listen(runner);
        runner.startManualBackup(id);
        QCOMPARE(runner.workerList().size(), 1);
        const QPointer<TaskRun> worker = runner.workerList().at(0).second;

        QTRY_VERIFY_WITH_TIMEOUT(runner.workerList().isEmpty(), passWaitMs);
        QCOMPARE(told, (QStringList{"row FirstBackup/Running", "row Computing/Running", "count 4",
                                    "row BackingUp/-", "report ok", "time", "row Idle/Idle"}));
        QVERIFY(storedLastTime(id) > 0);
        QTRY_VERIFY(!worker);
    }

    // An automatic run of a task never backed up: after the first pass the worker gets the record as
    // backed up, so the next pass compares; a cancel ends the run idle with differential chosen.
    void automaticRun()
    {
        TaskSetting setting;
        setting.autoBak.hour = 1;
        const int id = addTask(setting);
        TaskRunner runner(lookup());
        listen(runner);
        runner.startAutoBackup(id);
        const QPointer<TaskRun> worker = runner.workerList().at(0).second;
        const QStringList firstPass{"scan DiffOnly",         "row -/Starting",   "row AutoRunning/-",
                                    "row FirstBackup/Running", "row Computing/Running", "count 0",
                                    "row BackingUp/-",         "report ok",         "time",
                                    "row AutoResting/-"};
        QTRY_COMPARE_WITH_TIMEOUT(told, firstPass, passWaitMs);

        // The interval passes while the worker waits; once the next pass has begun, the clock stays.
        writeFile(tmp.filePath(QStringLiteral("src/d.txt")), "delta");
        QTimer interval;
        connect(&interval, &QTimer::timeout, this, [this]() { clock.advance(3600 * 1000); });
        connect(&runner, &TaskRunner::rowChanged, &interval, [&interval]() { interval.stop(); });
        interval.start(20);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), firstPass.size() + 6, passWaitMs);
        QCOMPARE(told.mid(firstPass.size()), (QStringList{"row Computing/Running", "count 1", "row BackingUp/-",
                                                          "report ok", "time", "row AutoResting/-"}));

        told.clear();
        runner.cancelTask(id);
        QVERIFY(runner.workerList().isEmpty());
        QVERIFY(!worker);
        QTRY_COMPARE(told, (QStringList{"scan DiffChosen", "time", "row Idle/Idle"}));
    }

    // The outcome table through the run controller: each way a manual pass can end reaches the row
    // as a report before the pass's end, also from a worker already stopped, and the task's history
    // holds the pass with the items it did not back up.
    void outcomes_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("failed");
        QTest::newRow("success") << Ending::Success << "ok" << 0;
        QTest::newRow("warning: a folder of the copy cannot be written") << Ending::Unwritable << "warning" << 1;
        QTest::newRow("failed: source missing") << Ending::SourceMissing << "failed" << 0;
        QTest::newRow("failed: disk full") << Ending::DiskFull << "failed" << 1;
        QTest::newRow("cancelled") << Ending::Cancelled << "cancelled" << 0;
    }

    void outcomes()
    {
        QFETCH(Ending, ending);
        QFETCH(QString, outcome);
        QFETCH(int, failed);
        const int id = addTask(TaskSetting());
        const QString copy = tasks[0].savePath;
        std::optional<TestMount> mount;
        TaskRunner runner(lookup());
        listen(runner);
        const auto pass = [&]() {
            told.clear();
            reports.clear();
            runner.startManualBackup(id);
            QTRY_VERIFY_WITH_TIMEOUT(runner.workerList().isEmpty(), passWaitMs);
            tasks[0].fullScan = false;
        };
        if (ending == Ending::Unwritable) {
            pass();
            writeFile(tasks[0].targetPath + QStringLiteral("/sub/c.txt"), "gamma, changed");
            clock.letFilesAge();
            // Root writes anywhere but on a read-only mount; anyone else not in a folder of mode 0555.
            if (::geteuid() == 0) {
                mount.emplace(TestMount::readOnly(copy + QStringLiteral("/sub")));
                if (!mount->ok())
                    QSKIP("cannot mount here");
            } else {
                QFile::setPermissions(copy + QStringLiteral("/sub"), QFile::ReadOwner | QFile::ExeOwner);
            }
        } else if (ending == Ending::SourceMissing) {
            QVERIFY(QDir(tasks[0].targetPath).removeRecursively());
        } else if (ending == Ending::DiskFull) {
            mount.emplace(TestMount::tmpfs(copy, "64k"));
            if (!mount->ok())
                QSKIP("cannot mount a tmpfs here");
            writeFile(tasks[0].targetPath + QStringLiteral("/big.bin"), QByteArray(512 * 1024, 'b'));
            clock.letFilesAge();
        }

        told.clear();
        reports.clear();
        runner.startManualBackup(id);
        if (ending == Ending::Cancelled)
            runner.cancelTask(id);
        QTRY_VERIFY_WITH_TIMEOUT(runner.workerList().isEmpty(), passWaitMs);
        QTRY_VERIFY(told.endsWith(QStringLiteral("row Idle/Idle")));
        QCOMPARE(reports.size(), 1);
        const PassReport &r = reports.first();
        QCOMPARE(outcomeKey(r.outcome), outcome);
        // On a full disk, which of the small files copied beside the big one find it full too depends on
        // how the copy threads interleave: the big one always does.
        if (ending == Ending::DiskFull)
            QVERIFY2(r.failedCount >= failed, qPrintable(QString::number(r.failedCount)));
        else
            QCOMPARE(r.failedCount, failed);
        QCOMPARE(told.mid(told.size() - 3), (QStringList{"report " + outcome, "time", "row Idle/Idle"}));
        if (outcome == QLatin1String("failed"))
            QVERIFY(r.failure.contains(ending == Ending::SourceMissing ? tasks[0].targetPath : copy));

        QList<FailedItem> items;
        const QList<QPair<qint64, PassReport>> history = historyOf(id, &items);
        QCOMPARE(history.size(), ending == Ending::Unwritable ? 2 : 1);
        QCOMPARE(outcomeKey(history.first().second.outcome), outcome);
        QCOMPARE(history.first().second.failure, r.failure);
        QCOMPARE(items.size(), r.failedCount);
        if (ending == Ending::Unwritable) {
            QCOMPARE(items.first().path, tasks[0].targetPath + QStringLiteral("/sub/c.txt"));
            QCOMPARE(items.first().operation, Operation::Copy);
        }
        if (ending == Ending::DiskFull) {
            QStringList paths;
            for (const FailedItem &item : items) {
                QCOMPARE(item.reason, Reason::NoSpace);
                paths << item.path;
            }
            QVERIFY2(paths.contains(tasks[0].targetPath + QStringLiteral("/big.bin")), qPrintable(paths.join(u' ')));
        }
        mount.reset();
        QFile::setPermissions(copy + QStringLiteral("/sub"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Progress reaches the row between the reports of its pass, in order, never after the pass ended,
    // and the copy's last report is at the totals.
    void progressBetweenTheReports()
    {
        const int id = addTask(TaskSetting());
        for (int i = 0; i < 120; ++i)
            writeFile(tasks[0].targetPath + QStringLiteral("/many/f%1.bin").arg(i), QByteArray(30000 + i, 'p'));
        clock.letFilesAge();
        qint64 files = 0;
        qint64 bytes = 0;
        QDirIterator it(tasks[0].targetPath, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++files;
            bytes += it.fileInfo().size();
        }
        TaskRunner runner(lookup());
        listen(runner);
        QList<PassProgress> copying;
        connect(&runner, &TaskRunner::progressChanged, this, [&](int taskId, const PassProgress &p) {
            QCOMPARE(taskId, id);
            told << QStringLiteral("progress");
            if (p.phase == Phase::Copying)
                copying << p;
        });
        runner.startManualBackup(id);
        QTRY_VERIFY_WITH_TIMEOUT(runner.workerList().isEmpty(), passWaitMs);
        QTRY_VERIFY(told.endsWith(QStringLiteral("row Idle/Idle")));
        const int ended = int(told.indexOf(QStringLiteral("report ok")));
        QVERIFY(ended > 0);
        QVERIFY(told.lastIndexOf(QStringLiteral("progress")) < ended);
        QVERIFY(!copying.isEmpty());
        for (int i = 1; i < copying.size(); ++i)
            QVERIFY(copying.at(i).itemsDone >= copying.at(i - 1).itemsDone);
        QCOMPARE(copying.last().itemsDone, files);
        QCOMPARE(copying.last().itemsTotal, files);
        QCOMPARE(copying.last().bytesDone, bytes);
        QCOMPARE(copying.last().bytesTotal, bytes);
        QCOMPARE(reports.first().bytesCopied, bytes);
    }
};

QTEST_MAIN(TestTaskRunner)
#include "tst_taskrunner.moc"
