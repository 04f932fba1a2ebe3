// A pass started by the copy folder's drive coming back: a tmpfs mounted on the copy folder starts one
// pass within ten seconds; its going, a mount elsewhere or a task that does not ask for it start none.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/DriveWatch.h"
#include "engine/Snapshot.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"
#include "ui/DriveStarts.h"
#include "ui/TaskRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

class TestDriveStarts : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
        openDatabase(kMainDatabase);
    }

    // The watch itself: only a mount that holds the folder and is new to the table is an arrival.
    void arrivals()
    {
        const QString copy = dir.filePath(QStringLiteral("drive/copy"));
        const QString other = dir.filePath(QStringLiteral("other"));
        QDir().mkpath(copy);
        DriveWatch onCopy(copy);
        DriveWatch onParent(dir.filePath(QStringLiteral("drive")));
        QVERIFY(!onCopy.arrived());
        {
            TestMount elsewhere = TestMount::tmpfs(other, "1M");
            if (!elsewhere.ok())
                QSKIP("mounting needs root");
            QVERIFY(!onCopy.arrived());
            TestMount drive = TestMount::tmpfs(copy, "1M");
            QVERIFY(drive.ok());
            QVERIFY(onCopy.arrived());
            QVERIFY(!onParent.arrived()); // the parent stays on its own file system
            QVERIFY(!onCopy.arrived());
        }
        QVERIFY(!onCopy.arrived());
        TestMount again = TestMount::tmpfs(copy, "1M");
        QVERIFY(onCopy.arrived());
    }

    // The system hands a gone mount's id to the next one: a mount elsewhere that goes just before the
    // copy folder's comes still leaves an arrival.
    void mountIdHandedOnAgain()
    {
        const QString copy = dir.filePath(QStringLiteral("again/copy"));
        const QString other = dir.filePath(QStringLiteral("again/other"));
        QDir().mkpath(copy);
        std::optional<TestMount> elsewhere(TestMount::tmpfs(other, "1M"));
        if (!elsewhere->ok())
            QSKIP("mounting needs root");
        DriveWatch onCopy(copy);
        elsewhere.reset();
        TestMount drive = TestMount::tmpfs(copy, "1M");
        QVERIFY(drive.ok());
        QVERIFY(onCopy.arrived());
    }

    // The window's side: a task that asks for it gets one pass within ten seconds of the mount.
    void passWithinTenSeconds()
    {
        MockClock clock;
        TaskRecord task;
        task.targetPath = dir.filePath(QStringLiteral("src"));
        task.savePath = dir.filePath(QStringLiteral("usb/backup"));
        task.setting.autoBak.whenMounted = true;
        writeFile(task.targetPath + QStringLiteral("/a.txt"), "a");
        clock.letFilesAge();
        QVERIFY(insertTask(task));
        task.id = findTaskRow(task.targetPath, task.savePath).value(QStringLiteral("id")).toInt();
        openDatabase(taskDatabaseName(task.id));
        QVERIFY(createSnapshotTable(taskDatabaseName(task.id)));
        closeDatabase(taskDatabaseName(task.id));
        TaskRecord untouched = task;
        untouched.id = task.id + 1000;
        untouched.setting.autoBak.whenMounted = false;
        untouched.savePath = dir.filePath(QStringLiteral("usb2/backup"));
        QDir().mkpath(task.savePath);
        QDir().mkpath(untouched.savePath);

        TaskRunner runner([&](int id) { return id == task.id ? &task : id == untouched.id ? &untouched : nullptr; });
        DriveStarts starts([&]() { return QList<TaskRecord>{task, untouched}; }, 2000);
        connect(&starts, &DriveStarts::driveArrived, &runner, &TaskRunner::startManualBackup);
        QSignalSpy arrived(&starts, &DriveStarts::driveArrived);
        QSignalSpy ended(&runner, &TaskRunner::passEnded);
        starts.look();
        QTest::qWait(2500);
        QCOMPARE(arrived.count(), 0);

        TestMount drive = TestMount::tmpfs(task.savePath, "4M");
        if (!drive.ok())
            QSKIP("mounting needs root");
        TestMount other = TestMount::tmpfs(untouched.savePath, "4M");
        QElapsedTimer sinceMount;
        sinceMount.start();
        QTRY_VERIFY2_WITH_TIMEOUT(ended.count() == 1, qPrintable(QStringLiteral("arrivals %1").arg(arrived.count())), 10000);
        qInfo("the pass ended %lld ms after the mount", sinceMount.elapsed());
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(arrived.at(0).at(0).toInt(), task.id);
        QCOMPARE(ended.at(0).at(0).toInt(), task.id);
        QVERIFY(QFile::exists(task.savePath + QStringLiteral("/a.txt")));
        QTest::qWait(2500);
        QCOMPARE(arrived.count(), 1);
    }
};

QTEST_MAIN(TestDriveStarts)
#include "tst_drivestarts.moc"
