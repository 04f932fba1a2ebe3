// The pass history in a task database: made beside table main when missing, the newest passes kept
// with their items and the older ones gone with theirs, and a file of an older version read as one
// without passes.
#include "support/TestSupport.h"

#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/HistoryTable.h"
#include "store/SnapshotTable.h"
#include "store/Sql.h"

#include <QTest>

namespace {

const QString kConnection = QStringLiteral("history_test");

HistoryPassRow pass(int n)
{
    HistoryPassRow r;
    r.startTime = 1000 + n;
    r.endTime = 1001 + n;
    r.kind = QStringLiteral("differential");
    r.outcome = n % 2 ? QStringLiteral("warning") : QStringLiteral("ok");
    r.newCount = n;
    r.failedCount = n % 2 ? 2 : 0;
    return r;
}

QList<HistoryItemRow> itemsOf(int n)
{
    if (n % 2 == 0)
        return {};
    return {{QStringLiteral("/src/'a\" %1").arg(n), QStringLiteral("copy"), QStringLiteral("permission"),
             QStringLiteral("Permission denied")},
            {QStringLiteral("/src/b%1").arg(n), QStringLiteral("remove"), QStringLiteral("other"), QString()}};
}

int itemRowCount()
{
    return queryOne(QStringLiteral("select count(*) as n from historyItems"), kConnection).value(QStringLiteral("n")).toInt();
}

} // namespace

class TestHistoryTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    void init()
    {
        freshAppFolder();
        openDatabase(taskDatabaseName(1), kConnection);
        QVERIFY(createSnapshotTable(kConnection));
    }

    void cleanup() { closeDatabase(kConnection); }

    // A task database of an older version has table main alone: it reads as one without passes,
    // and the first pass written adds the tables without touching main.
    void olderFileGainsTheTables()
    {
        QVERIFY(execSql(QStringLiteral("insert into main (path, type) values ('/src/a', 'file')"), kConnection));
        QList<HistoryPassRow> rows{pass(0)};
        QVERIFY(loadPassHistory(rows, kConnection));
        QVERIFY(rows.isEmpty());
        QList<HistoryItemRow> items{itemsOf(1)};
        QVERIFY(loadHistoryItems(1, items, kConnection));
        QVERIFY(items.isEmpty());

        QVERIFY(appendPassHistory(pass(1), itemsOf(1), kConnection));
        QVERIFY(loadPassHistory(rows, kConnection));
        QCOMPARE(rows.size(), 1);
        const HistoryPassRow &r = rows.first();
        QCOMPARE(r.startTime, qint64(1001));
        QCOMPARE(r.outcome, QStringLiteral("warning"));
        QCOMPARE(r.failedCount, 2);
        QVERIFY(loadHistoryItems(r.id, items, kConnection));
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.first().path, QStringLiteral("/src/'a\" 1"));
        QCOMPARE(items.first().systemError, QStringLiteral("Permission denied"));
        QCOMPARE(items.last().systemError, QString());
        QCOMPARE(queryAll(QStringLiteral("select path from main"), kConnection).size(), 1);
        // Made once: the next pass finds them.
        QVERIFY(appendPassHistory(pass(2), itemsOf(2), kConnection));
        QVERIFY(loadPassHistory(rows, kConnection));
        QCOMPARE(rows.size(), 2);
    }

    // A history table of the version before the redundancy counts, moves and warnings: its rows
    // read with those as 0 and empty, and the next pass written adds the columns and keeps them.
    void olderTableGainsTheLaterColumns()
    {
        QVERIFY(execSql(QStringLiteral(
            "create table history(id integer primary key autoincrement, startTime integer, endTime integer, "
            "kind text, outcome text, failure text, failureReason text, newCount integer, changedCount integer, "
            "deletedCount integer, bytesCopied integer, failedCount integer)"), kConnection));
        QVERIFY(execSql(QStringLiteral("create table historyItems(id integer primary key autoincrement, passId integer, "
                                       "path text, operation text, reason text, systemError text)"), kConnection));
        QVERIFY(execSql(QStringLiteral("insert into history (startTime, kind, outcome, newCount) "
                                       "values (5, 'full', 'ok', 3)"), kConnection));
        QList<HistoryPassRow> rows;
        QVERIFY(loadPassHistory(rows, kConnection));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().newCount, 3);
        QCOMPARE(rows.first().removalsPlanned, qint64(0));
        QVERIFY(rows.first().warning.isEmpty());

        HistoryPassRow held = pass(1);
        held.removalsPlanned = 12;
        held.removalBytesPlanned = 4096;
        held.removalsDone = 0;
        held.movedCount = 2001;
        held.warning = QStringLiteral("将从副本删除 12 项（80%），已暂停删除，请确认");
        QVERIFY(appendPassHistory(held, {}, kConnection));
        QVERIFY(loadPassHistory(rows, kConnection));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().removalsPlanned, qint64(12));
        QCOMPARE(rows.first().removalBytesPlanned, qint64(4096));
        QCOMPARE(rows.first().movedCount, 2001);
        QCOMPARE(rows.first().warning, held.warning);
        QCOMPARE(rows.last().newCount, 3);
        QCOMPARE(rows.last().movedCount, 0);
    }

    // The newest kHistoryPassesKept passes stay, newest first, each with its items; the older ones
    // go with theirs.
    void keepsTheNewestPasses()
    {
        const int written = kHistoryPassesKept + 7;
        for (int n = 1; n <= written; ++n)
            QVERIFY(appendPassHistory(pass(n), itemsOf(n), kConnection));
        QList<HistoryPassRow> rows;
        QVERIFY(loadPassHistory(rows, kConnection));
        QCOMPARE(rows.size(), kHistoryPassesKept);
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).newCount, written - i);
        int kept = 0;
        for (const HistoryPassRow &r : rows) {
            QList<HistoryItemRow> items;
            QVERIFY(loadHistoryItems(r.id, items, kConnection));
            QCOMPARE(items.size(), r.failedCount);
            kept += int(items.size());
        }
        QCOMPARE(itemRowCount(), kept);
        QVERIFY(loadPassHistory(rows, kConnection, 3));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.first().newCount, written);
    }

    // A database that does not answer says so instead of passing for one without passes.
    void closedDatabaseFails()
    {
        closeDatabase(kConnection);
        QList<HistoryPassRow> rows;
        QVERIFY(!loadPassHistory(rows, kConnection));
        QVERIFY(!appendPassHistory(pass(1), itemsOf(1), kConnection));
        openDatabase(taskDatabaseName(1), kConnection);
    }
};

QTEST_GUILESS_MAIN(TestHistoryTable)
#include "tst_historytable.moc"
