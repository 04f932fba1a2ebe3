// The deletion guard: its rule as a table of the pure decision, and whole passes of the worker that
// hold a mass deletion back (or do not), in delete and trash modes. The trash is a folder of the
// test's own.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/DeletionGuard.h"
#include "engine/TaskRun.h"
#include "store/Database.h"
#include "store/SnapshotTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Checks on two levels that a mass deletion is held back. Table rows feed deletionsHeld and
// heldDeletionsSentence directly, while the other tests run passes over temporary folders and
// compare the files left, the report and the stored history. Every run goes through pass(), which
// lets a TaskRun do the work and then alters the task record so that the next call counts as a
// later pass. The clock is moved on before each pass so that freshly written files are old enough
// to be taken, and each task gets its own id.
class TestDeletionGuard : public QObject
{
    Q_OBJECT

    MockClock clock;

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
    }

    void rule_data()
    {
        QTest::addColumn<qint64>("planned");
        QTest::addColumn<qint64>("entries");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("held");
        // All entries would go, yet nothing is held: the share alone is not enough while fewer
        // than 10 deletions are planned.
        QTest::newRow("9 of 9: too few to hold") << qint64(9) << qint64(9) << true << false;
        QTest::newRow("10 of 15: more than half") << qint64(10) << qint64(15) << true << true;
        // Exactly 50% passes, so the comparison with half is strict; one row up, 10 of 15 is 67%
        // and is held.
        QTest::newRow("10 of 20: half, not more") << qint64(10) << qint64(20) << true << false;
        QTest::newRow("1,000 of 100,000") << qint64(1000) << qint64(100000) << true << false;
        // Only about 1% of the entries, so the share rule is silent here and the count alone holds
        // the deletions.
        QTest::newRow("1,001 of 100,000: more than 1,000") << qint64(1001) << qint64(100000) << true << true;
        // With zero entries the share has no meaning; the answer must still be a plain no.
        QTest::newRow("none") << qint64(0) << qint64(0) << true << false;
        // These numbers break both limits, so only the switch can explain the false.
        QTest::newRow("guard off") << qint64(5000) << qint64(5000) << false << false;
    }
    void rule()
    {
        QFETCH(qint64, planned);
        QFETCH(qint64, entries);
        QFETCH(bool, enabled);
        QFETCH(bool, held);
        // Only the switch is set; everything else in the guard stays at its defaults, and the rows
        // rely on that.
        TaskSetting::Guard guard;
        guard.enable = enabled;
        QCOMPARE(deletionsHeld(guard, planned, entries), held);
    }

    void sentence()
    {
        // The share is rounded to a whole percent: 10 of 15 is 66.7 and shows as 67, 1001 of
        // 100000 is 1.001 and shows as 1.
        QCOMPARE(heldDeletionsSentence(10, 15), QStringLiteral("将从副本删除 10 项（67%），已暂停删除，请确认"));
        QCOMPARE(heldDeletionsSentence(1001, 100000), QStringLiteral("将从副本删除 1001 项（1%），已暂停删除，请确认"));
    }

    // A copy folder of 15 entries (a folder and 14 files); the source loses some of them.
    void passes_data()
    {
        QTest::addColumn<QString>("mode");   // atOnce, recycle, notDel
        QTest::addColumn<int>("removed");    // files removed from the source
        QTest::addColumn<bool>("confirmed"); // the pass runs with allowDeletions
        QTest::addColumn<bool>("held");
        for (const QString mode : {QStringLiteral("atOnce"), QStringLiteral("recycle")}) {
            const QByteArray m = mode.toUtf8();
            QTest::newRow(m + ", 9 of 15 go") << mode << 9 << false << false;
            QTest::newRow(m + ", 10 of 15 held") << mode << 10 << false << true;
            QTest::newRow(m + ", 10 of 15 confirmed") << mode << 10 << true << false;
        }
        // Nothing is deleted in this mode, so there is nothing to hold even with 14 files gone.
        QTest::newRow("keep mode, 14 of 15") << "notDel" << 14 << false << false;
    }
    void passes()
    {
        QFETCH(QString, mode);
        QFETCH(int, removed);
        QFETCH(bool, confirmed);
        QFETCH(bool, held);
        QTemporaryDir dir;
        // Set again for each row, whose folder is new, so the count of trashed files at the end
        // starts from zero.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        const QString trash = dir.filePath("data/Trash/files");
        TaskRecord task;
        task.id = nextId++;
        task.targetPath = dir.filePath("src");
        task.savePath = dir.filePath("copy");
        task.setting.redundance.notDel = mode == "notDel";
        task.setting.redundance.atOnce = mode == "atOnce";
        task.setting.redundance.recycle = mode == "recycle";
        for (int i = 0; i < 14; ++i)
            writeFile(task.targetPath + QString("/d/f%1.txt").arg(i), "x");
        const QString conn = QStringLiteral("setup");
        openDatabase(QStringLiteral("bak_") + QString::number(task.id), conn);
        createSnapshotTable(conn);
        closeDatabase(conn);
        clock.letFilesAge();
        // This pass fills the copy; the guard is tested by the second one, since a first pass is
        // not held.
        QCOMPARE(pass(task).outcome, Outcome::Success);

        for (int i = 0; i < removed; ++i)
            QVERIFY(QFile::remove(task.targetPath + QString("/d/f%1.txt").arg(i)));
        writeFile(task.targetPath + "/d/new.txt", "new");
        // Set only after the first pass, because pass() clears the permission when it ends.
        task.allowDeletions = confirmed;
        clock.letFilesAge();
        const PassReport r = pass(task);
        const int left = QDir(task.savePath + "/d").entryList(QDir::Files).size();
        // New files are copied whatever the guard says.
        QVERIFY(QFileInfo::exists(task.savePath + "/d/new.txt"));
        if (held) {
            QCOMPARE(r.outcome, Outcome::Warning);
            // The share is taken of 16, the 15 old entries and new.txt: 10 of 16 is 62.5, which
            // qRound makes 63.
            QCOMPARE(r.warning, QStringLiteral("将从副本删除 %1 项（%2%），已暂停删除，请确认").arg(removed).arg(qRound(removed * 100.0 / 16)));
            QCOMPARE(left, 15);
            QCOMPARE(r.removalsPlanned, qint64(removed));
            QCOMPARE(r.removalsDone, qint64(0));
        } else {
            QCOMPARE(r.outcome, Outcome::Success);
            QVERIFY(r.warning.isEmpty());
            // 14 old files less the removed ones, plus new.txt: with 9 removed, 6 are left.
            QCOMPARE(left, mode == "notDel" ? 15 : 15 - removed);
            QCOMPARE(r.removalsDone, mode == "notDel" ? qint64(0) : qint64(removed));
        }
        // A trash folder that was never created lists as empty, so the modes that do not use it
        // also give 0.
        QCOMPARE(QDir(trash).entryList(QDir::Files).size(), mode == "recycle" && !held ? removed : 0);
        // The history keeps what was planned and done, and the sentence.
        const QString history = QStringLiteral("history");
        openDatabase(QStringLiteral("bak_") + QString::number(task.id), history);
        // Two passes have run by now, so the one report asked for has to be that of the second.
        const QList<QPair<qint64, PassReport>> kept = loadPassReports(history, 1);
        closeDatabase(history);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.first().second.warning, r.warning);
        QCOMPARE(kept.first().second.removalsPlanned, r.removalsPlanned);
        QCOMPARE(kept.first().second.removalsDone, r.removalsDone);
    }

    // The first pass over a copy folder that holds much that is not in the source removes it: there
    // is no backup yet to protect.
    void firstPassIsNotHeld()
    {
        QTemporaryDir dir;
        TaskRecord task;
        task.id = nextId++;
        task.targetPath = dir.filePath("src");
        task.savePath = dir.filePath("copy");
        writeFile(task.targetPath + "/one.txt", "1");
        for (int i = 0; i < 20; ++i)
            writeFile(task.savePath + QString("/stray%1.txt").arg(i), "s");
        clock.letFilesAge();
        // 20 strays against one source file would break the half rule in a later pass; here
        // lastTime is still at its default and no permission is given.
        const PassReport r = pass(task);
        QCOMPARE(r.outcome, Outcome::Success);
        QCOMPARE(QDir(task.savePath).entryList(QDir::Files), QStringList{"one.txt"});
    }

private:
    int nextId = 1;

    // One pass through the run's owner, which keeps its history.
    PassReport pass(TaskRecord &task)
    {
        TaskRun owner(task.id);
        PassReport report;
        // Connected before start() so that no report is missed; if several arrived, the last would
        // be kept.
        QObject::connect(&owner, &TaskRun::passReported, &owner, [&report](int, const PassReport &r) { report = r; });
        QSignalSpy ended(&owner, &TaskRun::runEnded);
        // Waits up to five minutes. A run that does not start or end gives a default report and
        // leaves the task record as it was.
        if (!owner.start(task, false, false) || !ended.wait(300000))
            return PassReport();
        // From here the record reads as a task that has run before: a last time is set and the
        // full scan gives way to the comparing one. The permission to delete covers one pass only.
        task.lastTime = 1;
        task.fullScan = false;
        task.diffScan = true;
        task.allowDeletions = false;
        return report;
    }
};

QTEST_GUILESS_MAIN(TestDeletionGuard)
#include "tst_deletionguard.moc"
