/*
 * Tests the store's database layer on real files under data/, from the first start with its tables
 * and default rows to the results of single queries. Qt Test runs init() before and cleanup()
 * after each test and each data row, so a test relies on no connection or file left by another.
 * Most checks go through the connection named "main", which a test opens before the query helpers
 * can find anything by that name. Two tests also run the sqlcipher command line program, so they
 * need it installed.
 */
#include "support/TestSupport.h"

#include "store/Sql.h"
#include "store/Database.h"
#include "store/DatabaseHandle.h"
#include "store/TaskSetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTest>

namespace {
QStringList columnsOf(const QString &table)
{
    QStringList names;
    for (const QVariantMap &row : queryAll(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'),
                                           QStringLiteral("main")))
        names << row.value(QStringLiteral("name")).toString();
    return names;
}

// A file that cannot be opened reads as empty here, so compare the result with known content
// rather than with another result that may be empty too.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sorted by name, so the result can be compared with a fixed list. The path is relative, so it
// follows the working directory.
QStringList dataFiles()
{
    return QDir(QStringLiteral("data")).entryList(QDir::Files, QDir::Name);
}
} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init() { freshAppFolder(); }
    void cleanup()
    {
        // connectionNames() returns a list of its own, so closing connections inside the loop does
        // not disturb it. Going by the registered names also catches connections that a failed
        // check left open halfway through a test.
        for (const QString &name : QSqlDatabase::connectionNames())
            closeDatabase(name);
    }

    void freshInstallationSchemaAndRows()
    {
        QVERIFY(openDatabase(QStringLiteral("main")).isOpen());
        QCOMPARE(columnsOf(QStringLiteral("task")),
                 QStringList({"id", "targetPath", "savePath", "note", "setting", "lastTime"}));
        QCOMPARE(columnsOf(QStringLiteral("glo")), QStringList({"name", "intVal", "txtVal"}));
        QCOMPARE(columnsOf(QStringLiteral("ver")), QStringList({"id", "tid", "name", "time"}));

        // Sorting by name fixes the positions used below: hideToTray is row 0 and setting is row
        // 1.
        const QList<QVariantMap> glo = queryAll(QStringLiteral("select * from glo order by name"),
                                                QStringLiteral("main"));
        QCOMPARE(glo.size(), 2);
        QCOMPARE(glo.at(0).value(QStringLiteral("name")).toString(), QStringLiteral("hideToTray"));
        QCOMPARE(glo.at(0).value(QStringLiteral("intVal")).toLongLong(), qint64(0));
        QCOMPARE(glo.at(1).value(QStringLiteral("name")).toString(), QStringLiteral("setting"));
        // The default settings are stored as JSON text, so a changed default in TaskSetting
        // changes both sides of this comparison.
        QCOMPARE(glo.at(1).value(QStringLiteral("txtVal")).toString(), settingToJson(TaskSetting()));
        QVERIFY(queryAll(QStringLiteral("select * from task"), QStringLiteral("main")).isEmpty());

        // A second row of a name that must be unique is refused.
        QVERIFY(!execSql(QStringLiteral("insert into glo(name, intVal) values ('hideToTray', 1)"),
                         QStringLiteral("main")));

        // A new task gets lastTime 0 and an id never given before, even after the last task went.
        const QString insert = QStringLiteral("insert into task(targetPath, savePath, note, setting) values (?, ?, ?, ?)");
        const QVariantList values{QStringLiteral("/src"), QStringLiteral("/dst"), QString(), QStringLiteral("{}")};
        QVERIFY(execSql(insert, QStringLiteral("main"), values));
        const QVariantMap first = queryOne(QStringLiteral("select * from task"), QStringLiteral("main"));
        QCOMPARE(first.value(QStringLiteral("lastTime")).toLongLong(), qint64(0));
        // A NULL would also convert to 0 in the check above; only this one tells a stored 0 from a
        // missing value.
        QVERIFY(!first.value(QStringLiteral("lastTime")).isNull());
        QVERIFY(execSql(QStringLiteral("delete from task"), QStringLiteral("main")));
        QVERIFY(execSql(insert, QStringLiteral("main"), values));
        const QVariantMap second = queryOne(QStringLiteral("select * from task"), QStringLiteral("main"));
        // SQLite's plain integer key starts at 1 again once the table is empty, so both ids would
        // be 1 and this would fail. The table has to remember the highest id it gave.
        QVERIFY(second.value(QStringLiteral("id")).toInt() > first.value(QStringLiteral("id")).toInt());

        closeDatabase(QStringLiteral("main"));
        // The file and its write-ahead log, which stays beside it after the last connection.
        QCOMPARE(dataFiles(), (QStringList{QStringLiteral("main.db"), QStringLiteral("main.db-shm"),
                                           QStringLiteral("main.db-wal")}));
    }

    void existingFileIsLeftAlone()
    {
        openDatabase(QStringLiteral("main"));
        // Removing a default row makes the file differ from a fresh one, so creating it anew could
        // not go unnoticed in the comparison of bytes.
        QVERIFY(execSql(QStringLiteral("delete from glo where name = 'setting'"), QStringLiteral("main")));
        closeDatabase(QStringLiteral("main"));
        const QByteArray before = readAll(QStringLiteral("data/main.db"));
        ensureMainDatabase();
        QCOMPARE(readAll(QStringLiteral("data/main.db")), before);

        // Not even a file that is no database of ours is touched.
        QDir(QStringLiteral("data")).removeRecursively();
        writeFile(QStringLiteral("data/main.db"), "not a database");
        ensureMainDatabase();
        QCOMPARE(readAll(QStringLiteral("data/main.db")), QByteArray("not a database"));
        QVERIFY(!openDatabase(QStringLiteral("main")).isOpen());
        // A query on a connection that failed to open yields no rows, as an empty table would.
        QVERIFY(queryAll(QStringLiteral("select * from task"), QStringLiteral("main")).isEmpty());
    }

    // A first start cut off before its tables were made leaves an empty database, or an empty file;
    // the next start completes it, while a file with any content of its own is left alone.
    void emptyLeftOverIsCompleted_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("completed");
        // An empty script means the client is not run at all, which leaves main.db at zero bytes.
        QTest::newRow("empty file") << QString() << true;
        QTest::newRow("empty database") << QStringLiteral("PRAGMA journal_mode=WAL;") << true;
        // This glo lacks the txtVal column, so its content is not what the store would make, yet
        // the file must stay as it is.
        QTest::newRow("only other tables") << QStringLiteral("create table glo(name text);") << false;
    }
    void emptyLeftOverIsCompleted()
    {
        QFETCH(QString, script);
        QFETCH(bool, completed);
        // The whole folder goes, so no log of the earlier main.db lies beside the new file.
        QDir(QStringLiteral("data")).removeRecursively();
        writeFile(QStringLiteral("data/main.db"));
        if (!script.isEmpty()) {
            // The key has to come before the script: SQLCipher needs it before the first statement
            // that touches the file.
            const ProgramRun cli = runProgram(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), QStringLiteral("data/main.db")},
                                              (QStringLiteral("PRAGMA key='mowtarbeniklusqa';\n") + script + QStringLiteral("\n")).toUtf8());
            QVERIFY2(cli.ok, qPrintable(cli.error));
        }
        ensureMainDatabase();
        openDatabase(QStringLiteral("main"));
        const QVariantMap setting = queryOne(QStringLiteral("select txtVal from glo where name = 'setting'"),
                                             QStringLiteral("main"));
        if (completed) {
            QCOMPARE(setting.value(QStringLiteral("txtVal")).toString(), settingToJson(TaskSetting()));
            QCOMPARE(columnsOf(QStringLiteral("task")).size(), 6);
        } else {
            // The map is empty because the select itself fails on the missing column. The list of
            // tables then shows that nothing was added next to glo.
            QVERIFY(setting.isEmpty());
            const QList<QVariantMap> tables = queryAll(QStringLiteral("select name from sqlite_master"),
                                                       QStringLiteral("main"));
            QCOMPARE(tables, QList<QVariantMap>{QVariantMap({{QStringLiteral("name"), QStringLiteral("glo")}})});
        }
    }

    // Files written with the store's password by another program open, and ours open in the client.
    void passwordMatchesOtherReaders()
    {
        // The password is pinned because files already written with it would no longer open under
        // another one.
        QCOMPARE(databasePassword(), QStringLiteral("mowtarbeniklusqa"));
        // No connection is opened before this, so main.db must already stand complete with its two
        // glo rows after init().
        const ProgramRun cli = runProgram(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), QStringLiteral("data/main.db")},
                                          "PRAGMA key='mowtarbeniklusqa';\nselect name from glo order by name;\n");
        QVERIFY2(cli.ok, qPrintable(cli.error));
        QCOMPARE(cli.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts), QStringList({"hideToTray", "setting"}));

        const ProgramRun write = runProgram(QStringLiteral("sqlcipher"),
                                            {QStringLiteral("data/bak_3.db"),
                                             QStringLiteral("PRAGMA key='mowtarbeniklusqa'; create table main(path text);"
                                                            "insert into main values ('D:/旧文件');")});
        QVERIFY2(write.ok, qPrintable(write.error));
        // Checked before openDatabase(), which can make a missing file itself and would hide that
        // the client wrote none.
        QVERIFY(QFile::exists(QStringLiteral("data/bak_3.db")));
        openDatabase(QStringLiteral("bak_3"));
        QCOMPARE(queryOne(QStringLiteral("select * from main"), QStringLiteral("bak_3")),
                 QVariantMap({{QStringLiteral("path"), QStringLiteral("D:/旧文件")}}));
    }

    void openDatabaseRegistersOnce()
    {
        const QSqlDatabase a = openDatabase(QStringLiteral("main"));
        // Counted after the first open, so a second registration of any name would raise the
        // number.
        const int registered = QSqlDatabase::connectionNames().size();
        const QSqlDatabase b = openDatabase(QStringLiteral("main"));
        QCOMPARE(QSqlDatabase::connectionNames().size(), registered);
        QCOMPARE(QSqlDatabase::connectionNames().count(QStringLiteral("main")), 1);
        QCOMPARE(b.connectionName(), QStringLiteral("main"));
        QVERIFY(b.isOpen());
        QCOMPARE(a.databaseName(), QStringLiteral("data/main.db"));

        // A registered but closed connection is opened again by the next call.
        QSqlDatabase::database(QStringLiteral("main"), false).close();
        QVERIFY(openDatabase(QStringLiteral("main")).isOpen());
        QCOMPARE(QSqlDatabase::connectionNames().count(QStringLiteral("main")), 1);

        // The first name chooses the file, data/bak_7.db, and the second is the connection's. Only
        // the second gets registered, so one file can be open under several names.
        const QSqlDatabase t = openDatabase(QStringLiteral("bak_7"), QStringLiteral("t_bak_7"));
        QVERIFY(t.isOpen());
        QCOMPARE(t.connectionName(), QStringLiteral("t_bak_7"));
        QCOMPARE(t.databaseName(), QStringLiteral("data/bak_7.db"));
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("bak_7")));
        QVERIFY(execSql(QStringLiteral("create table main(x)"), QStringLiteral("t_bak_7")));
        QVERIFY(QFile::exists(QStringLiteral("data/bak_7.db")));
    }

    // A handle's connection is open for its life and its name free again afterwards; a file that does
    // not open leaves a handle that says so.
    void handleClosesItsConnection()
    {
        {
            // The inner block ends the life of both handles before their names are looked up
            // below.
            const DatabaseHandle bak(QStringLiteral("bak_8"), QStringLiteral("t_bak_8"));
            QVERIFY(bak.isOpen());
            QCOMPARE(bak.connection(), QStringLiteral("t_bak_8"));
            QVERIFY(execSql(QStringLiteral("create table main(x)"), bak.connection()));
            const DatabaseHandle main(QStringLiteral("main"));
            QCOMPARE(main.connection(), QStringLiteral("main"));
            QVERIFY(main.isOpen());
        }
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("t_bak_8")));
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("main")));
        // SQLite's open call alone reads nothing and would accept these bytes, so the handle can
        // report the failure only if the file is really read while opening.
        writeFile(QStringLiteral("data/bak_9.db"), QByteArray(4096, 'x'));
        const DatabaseHandle damaged(QStringLiteral("bak_9"));
        QVERIFY(!damaged.isOpen());
    }

    void openWithoutDataFolderFailsQuietly()
    {
        QDir(QStringLiteral("data")).removeRecursively();
        QVERIFY(!openDatabase(QStringLiteral("main")).isOpen());
        QVERIFY(!QDir(QStringLiteral("data")).exists());
        // This select needs no table and would give a row on any open connection, so the empty
        // result comes from the connection itself.
        QVERIFY(queryOne(QStringLiteral("select 1 as one"), QStringLiteral("main")).isEmpty());
        QVERIFY(queryAll(QStringLiteral("select 1 as one"), QStringLiteral("main")).isEmpty());
        QVERIFY(!execSql(QStringLiteral("create table x(y)"), QStringLiteral("main")));
        // Looked at again because the failed statements must not have made the folder either.
        QVERIFY(!QDir(QStringLiteral("data")).exists());
    }

    void queriesReturnRowMaps()
    {
        openDatabase(QStringLiteral("main"));
        const QString main = QStringLiteral("main");
        const QString insert = QStringLiteral("insert into task(targetPath, savePath, note, setting) values (?, ?, ?, ?)");
        // The quotes and the Chinese text go in as bound values and need no escaping. The null
        // QString for setting is stored as NULL, which the isNull() check below relies on.
        QVERIFY(execSql(insert, main, {QStringLiteral("D:/it's"), QStringLiteral("E:/备份"), QStringLiteral("备注'"), QString()}));
        QVERIFY(execSql(insert, main, {QStringLiteral("D:/b"), QStringLiteral("E:/b"), QString(), QString()}));

        const QVariantMap row = queryOne(QStringLiteral("select * from task where savePath = ?"), main,
                                         {QStringLiteral("E:/备份")});
        // A QVariantMap keeps its keys sorted, so this is alphabetical order and not the table's
        // order seen in columnsOf().
        QCOMPARE(row.keys(), QStringList({"id", "lastTime", "note", "savePath", "setting", "targetPath"}));
        QCOMPARE(row.value(QStringLiteral("targetPath")).toString(), QStringLiteral("D:/it's"));
        QCOMPARE(row.value(QStringLiteral("note")).toString(), QStringLiteral("备注'"));
        QVERIFY(row.value(QStringLiteral("setting")).isNull());

        const QList<QVariantMap> all = queryAll(QStringLiteral("select targetPath from task order by id desc"), main);
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.at(0).value(QStringLiteral("targetPath")).toString(), QStringLiteral("D:/b"));
        QCOMPARE(all.at(1).value(QStringLiteral("targetPath")).toString(), QStringLiteral("D:/it's"));

        // The later of two same-named columns wins.
        QCOMPARE(queryOne(QStringLiteral("select 1 as a, 2 as a"), main), QVariantMap({{"a", qint64(2)}}));

        // No matching row, a missing table, a syntax error and an unknown connection all give the
        // same empty result, so a caller cannot tell an error from no data by it.
        QVERIFY(queryOne(QStringLiteral("select * from glo where name = ?"), main, {QStringLiteral("nothing")}).isEmpty());
        QVERIFY(queryOne(QStringLiteral("select * from missing"), main).isEmpty());
        QVERIFY(queryAll(QStringLiteral("selec * from task"), main).isEmpty());
        QVERIFY(queryAll(QStringLiteral("select * from task"), QStringLiteral("never_registered")).isEmpty());
        // The statement is valid on "main"; it fails here only because no connection is named
        // "other".
        QVERIFY(!execSql(QStringLiteral("update glo set intVal = 1 where name = 'hideToTray'"), QStringLiteral("other")));
        // Updating a missing row succeeds and changes nothing.
        QVERIFY(execSql(QStringLiteral("update glo set intVal = 1 where name = ?"), main, {QStringLiteral("absent")}));
        // Still the two default rows: the update of an absent name did not insert one.
        QCOMPARE(queryAll(QStringLiteral("select * from glo"), main).size(), 2);
    }
};

QTEST_MAIN(TestDatabase)
#include "tst_database.moc"
