#include "support/TestSupport.h"

#include "store/CheckpointBeside.h"
#include "store/Database.h"
#include "store/RawHandles.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QTest>

namespace {

const QString kConn = QStringLiteral("checkpoints");

qint64 one(sqlite3 *handle, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    qint64 v = -1;
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        v = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return v;
}

// Commits of rows of about a page each, every commit more pages than the automatic checkpoint waits for.
void commitRows(sqlite3 *handle, int commits, int rowsEach)
{
    sqlite3_stmt *insert = nullptr;
    QCOMPARE(sqlite3_prepare_v2(handle, "insert into t (v) values (?)", -1, &insert, nullptr), SQLITE_OK);
    const QByteArray value(700, 'v');
    for (int c = 0; c < commits; ++c) {
        QCOMPARE(sqlite3_exec(handle, "begin", nullptr, nullptr, nullptr), SQLITE_OK);
        for (int r = 0; r < rowsEach; ++r) {
            sqlite3_bind_text(insert, 1, value.constData(), int(value.size()), SQLITE_STATIC);
            QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        QCOMPARE(sqlite3_exec(handle, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_finalize(insert);
}

} // namespace

class TestCheckpointBeside : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init() { freshAppFolder(); }
    void cleanup() { closeDatabase(kConn); }

    // The commits leave the copying to the thread, which copies the log into the file and keeps it
    // short; afterwards the connection checkpoints itself again, and every row reads back on a
    // connection of its own.
    void copiesTheLogBesideTheCommits()
    {
        const QSqlDatabase db = openDatabase(QStringLiteral("bak_1"), kConn);
        QVERIFY(db.isOpen());
        sqlite3 *handle = connectionHandle(kConn);
        QCOMPARE(sqlite3_exec(handle, "create table t (id integer primary key, v text)", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        const int commits = 30;
        const int rowsEach = 1100;
        {
            CheckpointBeside beside(kConn);
            QCOMPARE(one(handle, "pragma wal_autocheckpoint"), 0);
            commitRows(handle, commits, rowsEach);
        }
        QCOMPARE(one(handle, "pragma wal_autocheckpoint"), 1000);
        // Most of the pages are in the file already, and the log holds the last commits' at most.
        const QString file = db.databaseName();
        QVERIFY2(QFileInfo(file).size() > qint64(commits - 11) * rowsEach * 1024,
                 qPrintable(QString::number(QFileInfo(file).size())));
        int logPages = -1;
        int copied = -1;
        QCOMPARE(sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied), SQLITE_OK);
        QVERIFY2(logPages < 11 * (rowsEach + 100), qPrintable(QString::number(logPages)));
        closeDatabase(kConn);
        openDatabase(QStringLiteral("bak_1"), QStringLiteral("again"));
        QCOMPARE(one(connectionHandle(QStringLiteral("again")), "select count(*) from t where length(v) = 700"),
                 qint64(commits) * rowsEach);
        closeDatabase(QStringLiteral("again"));
    }
};

QTEST_GUILESS_MAIN(TestCheckpointBeside)
#include "tst_checkpointbeside.moc"
