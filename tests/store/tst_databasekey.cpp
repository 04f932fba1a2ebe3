#include "support/TestSupport.h"

#include "store/Database.h"
#include "store/DatabaseKey.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/SqlCipherDriver.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

const QString password = QStringLiteral("pa'ss\"wörd;--");

QSqlDatabase openFile(const QString &path, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("SQLITECIPHER"), connection);
    db.setDatabaseName(path);
    db.setPassword(password);
    db.open();
    return db;
}

void dropConnection(const QString &connection)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

ProgramRun cli(const QString &path, const QString &script)
{
    QString quoted = password;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return runProgram(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), path},
                      (QStringLiteral("PRAGMA key='%1';\n").arg(quoted) + script).toUtf8());
}

// What the builds before this one did on every connection: SQLCipher derives the key from the
// password itself. Runs one statement; for a select, the first column of its rows joined by "|".
bool keyedByPassword(const QString &path, const char *sql, QString *rows = nullptr)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr)
        == SQLITE_OK;
    const QByteArray key = password.toUtf8();
    ok = ok && sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
    sqlite3_stmt *stmt = nullptr;
    ok = ok && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
    QStringList out;
    int rc = SQLITE_ERROR;
    while (ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_close_v2(db);
    if (rows)
        *rows = out.join(QLatin1Char('|'));
    return ok;
}

QString rowsOf(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    QStringList out;
    if (!q.exec(sql))
        return QStringLiteral("<failed>");
    while (q.next())
        out << q.value(0).toString();
    return out.join(QLatin1Char('|'));
}

} // namespace

class TestDatabaseKey : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        registerSqlCipherDriver();
        QVERIFY(m_dir.isValid());
    }

    // Every connection to a file, the snapshot's parallel readers included, shares one derivation;
    // a second file has a salt of its own and costs one more.
    void keyIsDerivedOncePerFile()
    {
        freshAppFolder();
        const QString connection = workerConnectionName(1);
        const int before = databaseKeyDerivations();
        QVERIFY(openDatabase(taskDatabaseName(1), connection).isOpen());
        QVERIFY(createSnapshotTable(connection));
        QCOMPARE(databaseKeyDerivations(), before + 1);
        {
            QSqlDatabase db = QSqlDatabase::database(connection);
            QVERIFY(db.transaction());
            QSqlQuery q(db);
            for (int i = 0; i < 200; ++i) {
                QVERIFY(q.prepare(QStringLiteral("insert into main(path, type) values (?, 'file')")));
                q.addBindValue(QStringLiteral("f%1").arg(i));
                QVERIFY(q.exec());
            }
            QVERIFY(db.commit());
        }
        for (int round = 0; round < 3; ++round) {
            closeDatabase(connection);
            QVERIFY(openDatabase(taskDatabaseName(1), connection).isOpen());
            std::atomic<int> rows{0};
            QVERIFY(streamSnapshotRows(connection, 6, [&](int, const SnapshotRowView &) {
                ++rows;
                return true;
            }));
            QCOMPARE(rows.load(), 200);
            QVERIFY(openDatabase(taskDatabaseName(1), historyConnectionName(1)).isOpen());
            closeDatabase(historyConnectionName(1));
        }
        QCOMPARE(databaseKeyDerivations(), before + 1);
        QVERIFY(openDatabase(taskDatabaseName(2), workerConnectionName(2)).isOpen());
        closeDatabase(workerConnectionName(2));
        QVERIFY(openDatabase(taskDatabaseName(2), workerConnectionName(2)).isOpen());
        closeDatabase(workerConnectionName(2));
        QCOMPARE(databaseKeyDerivations(), before + 2);
        closeDatabase(connection);
    }

    // A key derived ahead is the one the first connection takes, derived once whether or not the
    // connection came before the derivation was done; a missing file is neither made nor derived.
    void keyDerivedAheadServesTheFirstConnection()
    {
        freshAppFolder();
        // Keyed by SQLCipher itself with the password: a salt whose key the store has never derived.
        {
            sqlite3 *db = nullptr;
            QVERIFY(sqlite3_open_v2("data/bak_7.db", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                    == SQLITE_OK);
            const QByteArray key = databasePassword().toUtf8();
            const bool made = sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK
                && sqlite3_exec(db, "create table t(x); insert into t values ('ahead');", nullptr, nullptr, nullptr)
                    == SQLITE_OK;
            sqlite3_close_v2(db);
            QVERIFY(made);
        }
        const int before = databaseKeyDerivations();
        deriveDatabaseKeyAhead(QStringLiteral("bak_7"));
        {
            QSqlDatabase db = openDatabase(QStringLiteral("bak_7"), QStringLiteral("ahead"));
            QVERIFY(db.isOpen());
            QCOMPARE(rowsOf(db, QStringLiteral("select x from t")), QStringLiteral("ahead"));
        }
        closeDatabase(QStringLiteral("ahead"));
        QCOMPARE(databaseKeyDerivations(), before + 1);

        deriveDatabaseKeyAhead(QStringLiteral("bak_8"));
        QVERIFY(!QFile::exists(QStringLiteral("data/bak_8.db")));
        QCOMPARE(databaseKeyDerivations(), before + 1);
    }

    // The file stays SQLCipher's own: what the builds before, keying with the password, and the
    // sqlcipher client wrote opens here, and what is written here opens there, both ways on one file.
    void filesStayReadableBothWays_data()
    {
        QTest::addColumn<bool>("madeHere");
        QTest::newRow("made by the earlier builds") << false;
        QTest::newRow("made by this build") << true;
    }

    void filesStayReadableBothWays()
    {
        QFETCH(bool, madeHere);
        const QString file = path(madeHere ? QStringLiteral("here.db") : QStringLiteral("before.db"));
        if (madeHere) {
            QSqlDatabase db = openFile(file, QStringLiteral("make"));
            QVERIFY(db.isOpen());
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table t(name text)")));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("insert into t values ('甲')")));
        } else {
            QVERIFY(keyedByPassword(file, "create table t(name text)"));
            QVERIFY(keyedByPassword(file, "insert into t values ('甲')"));
        }
        dropConnection(QStringLiteral("make"));
        const QByteArray salt = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
        }();
        QCOMPARE(salt.size(), 16);
        QVERIFY(!salt.startsWith("SQLite format 3"));

        {
            QSqlDatabase db = openFile(file, QStringLiteral("here"));
            QVERIFY(db.isOpen());
            QCOMPARE(rowsOf(db, QStringLiteral("select name from t order by rowid")), QStringLiteral("甲"));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("insert into t values ('乙')")));
        }
        dropConnection(QStringLiteral("here"));
        QString rows;
        QVERIFY(keyedByPassword(file, "select name from t order by rowid", &rows));
        QCOMPARE(rows, QStringLiteral("甲|乙"));
        const ProgramRun read = cli(file, QStringLiteral("insert into t values ('丙');\nselect name from t order by rowid;\n"));
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.output.trimmed().split(QLatin1Char('\n')), QStringList({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")}));
        {
            QSqlDatabase db = openFile(file, QStringLiteral("again"));
            QCOMPARE(rowsOf(db, QStringLiteral("select name from t order by rowid")), QStringLiteral("甲|乙|丙"));
        }
        dropConnection(QStringLiteral("again"));
        // The salt is the file's for good: no writer here or there makes a new one.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(16), salt);
    }

    // Opening one more connection to a file leaves the locks of the open ones in place: another
    // process that closes the file then finds it in use, so the WAL they write to stays theirs.
    void openingKeepsTheOtherConnectionsLocks()
    {
        const QString file = path(QStringLiteral("shared.db"));
        QSqlDatabase writer = openFile(file, QStringLiteral("writer"));
        QVERIFY(QSqlQuery(writer).exec(QStringLiteral("create table t(x)")));
        QVERIFY(QSqlQuery(writer).exec(QStringLiteral("insert into t values (1)")));
        {
            QSqlDatabase other = openFile(file, QStringLiteral("other"));
            QCOMPARE(rowsOf(other, QStringLiteral("select x from t")), QStringLiteral("1"));
        }
        dropConnection(QStringLiteral("other"));
        const ProgramRun read = cli(file, QStringLiteral("select count(*) from t;\n"));
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.output.trimmed(), QStringLiteral("1"));
        QVERIFY(QFile::exists(file + QStringLiteral("-wal")));
        QVERIFY(QSqlQuery(writer).exec(QStringLiteral("insert into t values (2)")));
        const ProgramRun again = cli(file, QStringLiteral("select group_concat(x) from t;\n"));
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(again.output.trimmed(), QStringLiteral("1,2"));
        writer = QSqlDatabase();
        dropConnection(QStringLiteral("writer"));
    }

    // Two new files get salts of their own, and a wrong password still opens nothing.
    void newFilesHaveSaltsOfTheirOwn()
    {
        QByteArray salts[2];
        for (int i = 0; i < 2; ++i) {
            const QString file = path(QStringLiteral("new%1.db").arg(i));
            {
                QSqlDatabase db = openFile(file, QStringLiteral("new"));
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table t(x)")));
            }
            dropConnection(QStringLiteral("new"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            salts[i] = f.read(16);
        }
        QVERIFY(salts[0] != salts[1]);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("SQLITECIPHER"), QStringLiteral("wrong"));
        db.setDatabaseName(path(QStringLiteral("new0.db")));
        db.setPassword(password + QLatin1Char('x'));
        QVERIFY(!db.open());
        db = QSqlDatabase();
        dropConnection(QStringLiteral("wrong"));
    }
};

QTEST_MAIN(TestDatabaseKey)
#include "tst_databasekey.moc"
