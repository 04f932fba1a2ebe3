// The run controller on real workers, without a window: what a row is told over a run and in which
// order, the hand-over that makes the passes after an automatic first backup differential, and the
// release of every worker.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/Sql.h"
#include "store/TaskTable.h"
#include "ui/TaskRunner.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

int storedLastTime(int id)
{
    return queryOne(QStringLiteral("select lastTime from task where id = ?"), kMainDatabase, {id})
        .value(QStringLiteral("lastTime"))
        .toInt();
}

} // namespace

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
    }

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
        const QPointer<WorkerBackup> worker = runner.workerList().at(0).second;

        QTRY_VERIFY_WITH_TIMEOUT(runner.workerList().isEmpty(), passWaitMs);
        QCOMPARE(told, (QStringList{"row FirstBackup/Running", "row Computing/Running", "count 4",
                                    "row BackingUp/-", "time", "row Idle/Idle"}));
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
        const QPointer<WorkerBackup> worker = runner.workerList().at(0).second;
        const QStringList firstPass{"scan DiffOnly", "row -/Starting", "row AutoRunning/-", "row FirstBackup/Running",
                                    "row Computing/Running", "count 0", "row BackingUp/-", "time", "row AutoResting/-"};
        QTRY_COMPARE_WITH_TIMEOUT(told, firstPass, passWaitMs);

        // The interval passes while the worker waits; once the next pass has begun, the clock stays.
        writeFile(tmp.filePath(QStringLiteral("src/d.txt")), "delta");
        QTimer interval;
        connect(&interval, &QTimer::timeout, this, [this]() { clock.advance(3600 * 1000); });
        connect(&runner, &TaskRunner::rowChanged, &interval, [&interval]() { interval.stop(); });
        interval.start(20);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), firstPass.size() + 5, passWaitMs);
        QCOMPARE(told.mid(firstPass.size()),
                 (QStringList{"row Computing/Running", "count 1", "row BackingUp/-", "time", "row AutoResting/-"}));

        told.clear();
        runner.cancelTask(id);
        QVERIFY(runner.workerList().isEmpty());
        QVERIFY(!worker);
        QTRY_COMPARE(told, (QStringList{"scan DiffChosen", "time", "row Idle/Idle"}));
    }
};

QTEST_MAIN(TestTaskRunner)
#include "tst_taskrunner.moc"
