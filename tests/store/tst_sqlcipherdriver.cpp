/*
 * Drives the SQLITECIPHER driver through Qt's SQL classes on real files in one temporary folder.
 * Each test opens a named connection with openFile(), works in an inner block and calls
 * dropConnection() after it, because Qt wants the database and query objects gone before a
 * connection's name is removed. The driver has to be registered first, which initTestCase() sees
 * to. Single-connection tests cover values, rows, batches, transactions and errors; others put two
 * connections or threads on one file, compare the raw bytes of the file and its log, or read the
 * file with the sqlcipher command-line client.
 */
#include "support/TestSupport.h"

#include "store/SqlCipherDriver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include "platform/FileSystem.h"
#include <QThread>

namespace {
// Holds both kinds of quote, a letter outside ASCII and the SQL sequence ;-- so that a key placed
// in a statement without quoting would break it.
const QString password = QStringLiteral("pa'ss\"wörd;--");

// The result of open() is not checked here: the callers ask isOpen() or let their first statement
// fail. A failed open still leaves a named connection behind, which has to be dropped like any
// other.
QSqlDatabase openFile(const QString &path, const QString &connection, const QString &pw = password)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("SQLITECIPHER"), connection);
    db.setDatabaseName(path);
    db.setPassword(pw);
    db.open();
    return db;
}

void dropConnection(const QString &connection)
{
    {
        // The false keeps Qt from opening a closed connection just to look it up. The block ends
        // the handle's life before removeDatabase(), which otherwise warns that the connection is
        // still in use.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Gives -1 when the query fails, so an error is not taken for an empty table. The table name is
// joined into the text because a placeholder can stand only for a value.
qint64 countRows(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select count(*) from ") + table) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Runs the sqlcipher command-line client on a file with the given script.
ProgramRun cli(const QString &path, const QString &script)
{
    // With -batch the client does not act as if at a terminal, so no prompts get into the output
    // that is compared.
    return runProgram(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), path}, script.toUtf8());
}
} // namespace

// The temporary folder lives as long as this object, so files outlast a single data row. Tests
// that run once per row therefore create their table only if it is missing, or build their files
// on the first row alone.
class TestSqlCipherDriver : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        registerSqlCipherDriver(); // a second registration must be harmless
        QVERIFY(QSqlDatabase::isDriverAvailable(QStringLiteral("SQLITECIPHER")));
        QVERIFY(m_dir.isValid());
    }

    void boundValuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("apostrophes") << QVariant(QStringLiteral("it's 'quoted' ''twice''"))
                                     << QVariant(QStringLiteral("it's 'quoted' ''twice''"));
        QTest::newRow("chinese") << QVariant(QStringLiteral("青岚鸽备份 D:/文件夹/😀"))
                                 << QVariant(QStringLiteral("青岚鸽备份 D:/文件夹/😀"));
        // An empty string that is not null: it has to come back as text of length 0, not as NULL.
        QTest::newRow("empty text") << QVariant(QStringLiteral("")) << QVariant(QStringLiteral(""));
        // This is -(2^53 + 1), the first negative integer a double cannot hold, so a detour
        // through floating point would return a number ending in 992.
        QTest::newRow("int64") << QVariant(qint64(-9007199254740993LL)) << QVariant(qint64(-9007199254740993LL));
        // SQLite keeps integers as 64-bit values without a memory of the C++ type, so an int and a
        // bool both come back as qint64, true as 1.
        QTest::newRow("int") << QVariant(42) << QVariant(qint64(42));
        QTest::newRow("bool") << QVariant(true) << QVariant(qint64(1));
        QTest::newRow("double") << QVariant(3.25e-7) << QVariant(3.25e-7);
        // The length is given because the data has a zero byte in second place; counted as a C
        // string it would end after one byte instead of five.
        QTest::newRow("blob") << QVariant(QByteArray("a\0b\xff'", 5)) << QVariant(QByteArray("a\0b\xff'", 5));
        QTest::newRow("empty blob") << QVariant(QByteArray("", 0)) << QVariant(QByteArray("", 0));
    }
    void boundValuesRoundTrip()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        {
            QSqlDatabase db = openFile(path(QStringLiteral("values.db")), QStringLiteral("values"));
            QVERIFY(db.isOpen());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table if not exists v(id integer primary key, x)")));
            QVERIFY(q.prepare(QStringLiteral("insert into v(x) values (?)")));
            q.addBindValue(value);
            QVERIFY(q.exec());
            const QVariant id = q.lastInsertId();
            QVERIFY(id.isValid());
            // The value is bound a second time for the comparison. Column x has no declared type
            // and so converts nothing: a blob bound as text, for example, would not match and no
            // row would come back.
            QVERIFY(q.prepare(QStringLiteral("select x, typeof(x) from v where id = ? and x = ?")));
            q.addBindValue(id);
            q.addBindValue(value);
            QVERIFY(q.exec());
            QVERIFY(q.next());
            const QVariant got = q.value(0);
            // The types are compared first because QVariant can find an int and a qint64 of the
            // same number equal, which would hide a wrong type.
            QCOMPARE(got.metaType(), expected.metaType());
            QCOMPARE(got, expected);
            QVERIFY(!q.isNull(0));
        }
        dropConnection(QStringLiteral("values"));
    }

    // Text is stored as the bytes of the name codec: a name that is no valid UTF-8 (its text holding
    // lone surrogates for those bytes) goes in and comes out byte for byte, and valid text is stored
    // as its UTF-8 bytes, exactly as before.
    void namesThatAreNotUtf8RoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("GBK") << QByteArray("/src/\xd6\xd0\xce\xc4.txt");
        // The literal is split because a hex escape takes all the hex digits that follow, and the
        // b would become part of it.
        QTest::newRow("lone continuation byte") << QByteArray("a\x80" "b");
        // Two bytes that spell "/" in a longer form than UTF-8 allows. A lenient decoder would
        // turn them into a real slash and lose the original bytes.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
        // These three bytes would decode to U+D800, a surrogate, which valid UTF-8 may not encode.
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80");
        // The first two bytes of a three-byte character, with the text ending before the third.
        QTest::newRow("cut-off sequence at the end") << QByteArray("x\xe4\xb8");
        QTest::newRow("valid Chinese") << QByteArray("/备份/青岚鸽");
        QTest::newRow("valid emoji") << QByteArray("\xf0\x9f\x98\x80");
    }

    void namesThatAreNotUtf8RoundTrip()
    {
        QFETCH(QByteArray, bytes);
        const QString text = fs::decodeName(bytes);
        // The codec is checked alone first, so that a failure further down points to the driver
        // and not to the codec.
        QCOMPARE(fs::encodeName(text), bytes);
        // Only valid UTF-8 survives Qt's own conversion both ways, as Qt replaces bad bytes. For
        // such names the codec must give the same text as Qt does.
        if (QString::fromUtf8(bytes).toUtf8() == bytes)
            QCOMPARE(text, QString::fromUtf8(bytes));
        {
            QSqlDatabase db = openFile(path(QStringLiteral("names.db")), QStringLiteral("names"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table if not exists n(id integer primary key, path text)")));
            QVERIFY(q.prepare(QStringLiteral("insert into n(path) values (?)")));
            q.addBindValue(text);
            QVERIFY(q.exec());
            const QVariant id = q.lastInsertId();
            // hex() shows the stored bytes without the driver's decoding, so two errors that
            // cancel out on the way in and out are still seen. The condition on path checks the
            // binding once more.
            QVERIFY(q.prepare(QStringLiteral("select path, hex(path) from n where id = ? and path = ?")));
            q.addBindValue(id);
            q.addBindValue(text);
            QVERIFY(q.exec());
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), text);
            // SQLite's hex() writes capitals and toHex() small letters, hence toUpper().
            QCOMPARE(q.value(1).toString().toLatin1(), bytes.toHex().toUpper());
        }
        dropConnection(QStringLiteral("names"));
    }

    void nullIsNotEmpty()
    {
        {
            QSqlDatabase db = openFile(path(QStringLiteral("null.db")), QStringLiteral("null"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table n(a text, b text)")));
            // Null values of any kind are SQL NULL; empty ones are values.
            const QVariantList nulls{QVariant(), QVariant(QString()), QVariant(QByteArray()),
                                     QVariant(QDateTime()), QVariant(QMetaType::fromType<int>())};
            // Each round stores one kind of null in a and an empty text in b, so both cases stand
            // in the same row.
            for (const QVariant &null : nulls) {
                QVERIFY(q.prepare(QStringLiteral("insert into n values (?, ?)")));
                q.addBindValue(null);
                q.addBindValue(QStringLiteral(""));
                QVERIFY(q.exec());
            }
            // The "is null" columns are worked out by SQLite itself and show what was stored,
            // apart from how the driver reports it.
            QVERIFY(q.exec(QStringLiteral("select a, b, a is null, b is null from n")));
            int rows = 0;
            while (q.next()) {
                ++rows;
                QVERIFY(q.isNull(0));
                QVERIFY(q.value(0).isNull());
                QVERIFY(!q.isNull(1));
                QCOMPARE(q.value(2).toInt(), 1);
                QCOMPARE(q.value(3).toInt(), 0);
            }
            // Without this count the loop would also pass if the select gave no rows at all.
            QCOMPARE(rows, int(nulls.size()));
        }
        dropConnection(QStringLiteral("null"));
    }

    void recordRowsAffectedAndInsertId()
    {
        {
            QSqlDatabase db = openFile(path(QStringLiteral("meta.db")), QStringLiteral("meta"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table t(id integer primary key autoincrement, name text, n integer)")));
            for (int i = 1; i <= 3; ++i) {
                QVERIFY(q.prepare(QStringLiteral("insert into t(name, n) values (?, ?)")));
                q.addBindValue(QStringLiteral("r%1").arg(i));
                q.addBindValue(i);
                QVERIFY(q.exec());
                QCOMPARE(q.numRowsAffected(), 1);
                // In a new table the ids run 1, 2, 3, the same as i.
                QCOMPARE(q.lastInsertId().toLongLong(), qint64(i));
            }
            // Of the values 1, 2 and 3 the last two match and become 12 and 13, so two rows are
            // affected.
            QVERIFY(q.prepare(QStringLiteral("update t set n = n + 10 where n >= ?")));
            q.addBindValue(2);
            QVERIFY(q.exec());
            QCOMPARE(q.numRowsAffected(), 2);
            // Nothing matches, so the count must be 0 and not the 2 left over from the update.
            QVERIFY(q.exec(QStringLiteral("delete from t where n > 100")));
            QCOMPARE(q.numRowsAffected(), 0);

            QVERIFY(q.exec(QStringLiteral("select *, n * 2 as twice from t order by id")));
            // The record is read before the first next(): the column names, the computed one
            // included, must be known as soon as the select has run.
            const QSqlRecord rec = q.record();
            QCOMPARE(rec.count(), 4);
            QCOMPARE(rec.fieldName(0), QStringLiteral("id"));
            QCOMPARE(rec.fieldName(1), QStringLiteral("name"));
            QCOMPARE(rec.fieldName(2), QStringLiteral("n"));
            QCOMPARE(rec.fieldName(3), QStringLiteral("twice"));
            QStringList seen;
            while (q.next())
                seen << q.value(1).toString() + QLatin1Char('=') + q.value(3).toString();
            // Twice 1, 12 and 13, the values after the update.
            QCOMPARE(seen, QStringList({"r1=2", "r2=24", "r3=26"}));
            QVERIFY(!q.next());

            // The autoincrement column makes SQLite keep a table of its own, sqlite_sequence,
            // which tables() must leave out.
            QCOMPARE(db.tables(), QStringList{QStringLiteral("t")});
            QCOMPARE(db.record(QStringLiteral("t")).fieldName(2), QStringLiteral("n"));
        }
        dropConnection(QStringLiteral("meta"));
    }

    // Forward stepping is what the store uses; Qt's scrolling calls still land on the right rows.
    void steppingAndScrolling()
    {
        {
            QSqlDatabase db = openFile(path(QStringLiteral("rows.db")), QStringLiteral("rows"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table r(i integer)")));
            // One transaction around the batch makes the 5000 inserts one commit; on their own,
            // each would be a commit.
            QVERIFY(db.transaction());
            QVERIFY(q.prepare(QStringLiteral("insert into r values (?)")));
            QVariantList is;
            for (int i = 0; i < 5000; ++i)
                is << i;
            // Binding a list gives the single placeholder one value per row, which execBatch()
            // then goes through.
            q.addBindValue(is);
            QVERIFY(q.execBatch());
            QVERIFY(db.commit());

            QSqlQuery f(db);
            // Forward-only lets Qt drop rows already passed, so this query may not go back; the
            // query s below is left at the default because it does.
            f.setForwardOnly(true);
            QVERIFY(f.exec(QStringLiteral("select i from r order by i")));
            qint64 sum = 0;
            int n = 0;
            while (f.next()) {
                sum += f.value(0).toLongLong();
                ++n;
            }
            QCOMPARE(n, 5000);
            // The sum 0 + 1 + ... + 4999 is 12497500. Together with the count it shows that no row
            // was skipped or read twice.
            QCOMPARE(sum, qint64(4999) * 5000 / 2);

            QSqlQuery s(db);
            QVERIFY(s.exec(QStringLiteral("select i from r where i < 10 order by i")));
            // The values equal their positions, 0 to 9, so each value read tells at which row the
            // query stands.
            QVERIFY(s.seek(7));
            QCOMPARE(s.value(0).toInt(), 7);
            QVERIFY(s.previous());
            QCOMPARE(s.value(0).toInt(), 6);
            QVERIFY(s.first());
            QCOMPARE(s.value(0).toInt(), 0);
            QVERIFY(s.last());
            QCOMPARE(s.value(0).toInt(), 9);
            QCOMPARE(s.at(), 9);
            QVERIFY(!s.next());
            // The failed next() has left the query behind the last row, and seek() must still find
            // its way back from there.
            QVERIFY(s.seek(3));
            QCOMPARE(s.value(0).toInt(), 3);

            QSqlQuery empty(db);
            QVERIFY(empty.exec(QStringLiteral("select i from r where i < 0")));
            // A select without rows is still a select, which has to be told apart from a statement
            // that returns none by nature.
            QVERIFY(empty.isSelect());
            QVERIFY(!empty.next());
            QVERIFY(!empty.first());
            QVERIFY(!empty.last());
        }
        dropConnection(QStringLiteral("rows"));
    }

    // Qt turns named placeholders into positional ones for us; a name used twice binds both.
    void namedPlaceholders()
    {
        {
            QSqlDatabase db = openFile(path(QStringLiteral("named.db")), QStringLiteral("named"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table t(a text, b text, c integer)")));
            QVERIFY(q.prepare(QStringLiteral("insert into t values (:name, :name, :n)")));
            // Bound in another order than in the statement, so :n has to reach the third column by
            // its name and not by its turn.
            q.bindValue(QStringLiteral(":n"), 5);
            q.bindValue(QStringLiteral(":name"), QStringLiteral("名'字"));
            QVERIFY(q.exec());
            QVERIFY(q.exec(QStringLiteral("select a = b, a, c from t")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QCOMPARE(q.value(1).toString(), QStringLiteral("名'字"));
            QCOMPARE(q.value(2).toInt(), 5);
        }
        dropConnection(QStringLiteral("named"));
    }

    void batchReusesOneStatement()
    {
        {
            QSqlDatabase db = openFile(path(QStringLiteral("batch.db")), QStringLiteral("batch"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table b(name text, size integer, data blob)")));
            QVERIFY(q.prepare(QStringLiteral("insert into b values (?, ?, ?)")));
            // Each list is one column, read downwards: the rows are (a'1, 1, x), (文件, 2^40, NULL)
            // and (NULL, 3, three zero bytes).
            q.addBindValue(QVariantList{QStringLiteral("a'1"), QStringLiteral("文件"), QVariant()});
            q.addBindValue(QVariantList{1, qint64(1) << 40, 3});
            q.addBindValue(QVariantList{QByteArray("x"), QVariant(), QByteArray(3, '\0')});
            QVERIFY(q.execBatch());
            // length() counts all bytes of a blob but stops at the first zero in a text, so 3 in
            // the last row shows that the zeros were bound as a blob.
            QVERIFY(q.exec(QStringLiteral("select name, size, length(data) from b order by rowid")));
            QStringList rows;
            while (q.next())
                rows << QStringLiteral("%1|%2|%3").arg(q.isNull(0) ? QStringLiteral("NULL") : q.value(0).toString(),
                                                       q.value(1).toString(),
                                                       q.isNull(2) ? QStringLiteral("NULL") : q.value(2).toString());
            QCOMPARE(rows, QStringList({"a'1|1|1", "文件|1099511627776|NULL", "NULL|3|3"}));

            // A failing row stops the batch and reports it.
            QVERIFY(q.exec(QStringLiteral("create table u(k text unique)")));
            QVERIFY(q.prepare(QStringLiteral("insert into u values (?)")));
            q.addBindValue(QVariantList{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("y")});
            QVERIFY(!q.execBatch());
            // The first x is in, the second breaks the unique rule, and y is never tried. With no
            // transaction open, the first row stays.
            QCOMPARE(countRows(db, QStringLiteral("u")), qint64(1));
        }
        dropConnection(QStringLiteral("batch"));
    }

    void transactions()
    {
        const QString file = path(QStringLiteral("tx.db"));
        {
            QSqlDatabase db = openFile(file, QStringLiteral("tx"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table t(x integer)")));
            QVERIFY(db.transaction());
            QVERIFY(q.exec(QStringLiteral("insert into t values (1)")));
            QVERIFY(q.exec(QStringLiteral("insert into t values (2)")));
            // The connection sees its own rows before they are committed.
            QCOMPARE(countRows(db, QStringLiteral("t")), qint64(2));
            QVERIFY(db.rollback());
            QCOMPARE(countRows(db, QStringLiteral("t")), qint64(0));

            QVERIFY(db.transaction());
            QVERIFY(q.exec(QStringLiteral("insert into t values (3)")));
            QVERIFY(db.commit());
            QVERIFY(!db.commit()); // nothing left to commit
        }
        dropConnection(QStringLiteral("tx"));
        {
            QSqlDatabase db = openFile(file, QStringLiteral("tx2"));
            // A new connection finds just the committed 3, so neither the rollback nor the refused
            // second commit left a trace in the file.
            QCOMPARE(countRows(db, QStringLiteral("t")), qint64(1));
        }
        dropConnection(QStringLiteral("tx2"));
    }

    void faultyStatementsFailQuietly()
    {
        {
            QSqlDatabase db = openFile(path(QStringLiteral("faults.db")), QStringLiteral("faults"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table t(x)")));
            QVERIFY(!q.exec(QStringLiteral("selec nothing")));
            QVERIFY(!q.exec(QStringLiteral("select * from missing")));
            QVERIFY(!q.next());
            // A second statement in one text would otherwise be dropped silently.
            QVERIFY(!q.exec(QStringLiteral("insert into t values (1); insert into t values (2)")));
            // Neither row is there: the text was refused as a whole, before its first statement
            // ran.
            QCOMPARE(countRows(db, QStringLiteral("t")), qint64(0));
            // Blanks and comments after the semicolon are no second statement, so this is
            // accepted. It also supplies the one row that the later queries rely on.
            QVERIFY(q.exec(QStringLiteral("insert into t values (1);  \n -- one row\n/* done */")));
            // The comment after the semicolon must not hide the select on the next line.
            QVERIFY(!q.exec(QStringLiteral("select x from t; -- and\n select 2")));
            // SQLite counts the values against the table's one column while compiling, so the
            // mistake shows in prepare() already.
            QVERIFY(!q.prepare(QStringLiteral("insert into t values (?, ?)")));
            QVERIFY(q.prepare(QStringLiteral("insert into t values (?)")));
            QVERIFY(!q.exec()); // no value bound for the placeholder

            // A query that outlives its closed connection fails instead of touching a freed handle.
            QVERIFY(q.exec(QStringLiteral("select x from t")));
            db.close();
            // The table holds one row that has not been fetched, so on an open connection this
            // call would succeed.
            QVERIFY(!q.next());
            QVERIFY(!q.exec(QStringLiteral("select x from t")));
        }
        dropConnection(QStringLiteral("faults"));
    }

    void unreadableFilesStayUnopened_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("pw");
        QTest::newRow("wrong password") << QStringLiteral("good.db") << QStringLiteral("wrong");
        // A null string is passed on as it is; the default password of openFile() applies only
        // when the argument is left out.
        QTest::newRow("no password") << QStringLiteral("good.db") << QString();
        QTest::newRow("password differs in case") << QStringLiteral("good.db") << password.toUpper();
        QTest::newRow("text file") << QStringLiteral("text.db") << password;
        QTest::newRow("plain sqlite file") << QStringLiteral("plain.db") << password;
        QTest::newRow("missing folder") << QStringLiteral("nowhere/x.db") << password;
    }
    void unreadableFilesStayUnopened()
    {
        QFETCH(QString, file);
        QFETCH(QString, pw);
        const QString good = path(QStringLiteral("good.db"));
        // The first row to run builds the good, text and plain files, and the later rows use them
        // again. That works only because no failed open may change them.
        if (!QFile::exists(good)) {
            {
                QSqlDatabase db = openFile(good, QStringLiteral("good"));
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table t(x)")));
            }
            dropConnection(QStringLiteral("good"));
            writeFile(path(QStringLiteral("text.db")), QByteArray(8192, 'z'));
            {
                // A plain SQLite file, written by Qt's own SQLite driver.
                QSqlDatabase plain = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("plain"));
                plain.setDatabaseName(path(QStringLiteral("plain.db")));
                QVERIFY2(plain.open(), qPrintable(plain.lastError().text()));
                QVERIFY(QSqlQuery(plain).exec(QStringLiteral("create table p(x)")));
            }
            dropConnection(QStringLiteral("plain"));
            // An empty file would pass for a new database, so the plain one has to have contents
            // for its row to test anything.
            QVERIFY(QFileInfo(path(QStringLiteral("plain.db"))).size() > 0);
        }
        // The file and its log, which the good file keeps beside it after its last connection.
        const auto contents = [&](const QString &name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = contents(path(file));
        // A missing log and an empty one both read as no bytes, so whether it exists is noted
        // separately.
        const bool hadLog = QFile::exists(path(file) + QStringLiteral("-wal"));
        const QByteArray logBefore = contents(path(file) + QStringLiteral("-wal"));
        {
            QSqlDatabase db = openFile(path(file), QStringLiteral("bad"), pw);
            QVERIFY(!db.isOpen());
            // The failure has to be reported as an error of opening, and the query below must fail
            // too instead of opening the file by itself.
            QVERIFY(db.isOpenError());
            QSqlQuery q(db);
            QVERIFY(!q.exec(QStringLiteral("select * from t")));
        }
        dropConnection(QStringLiteral("bad"));
        // A failed open never writes to the file or its log, nor makes a log.
        QCOMPARE(contents(path(file)), before);
        QCOMPARE(QFile::exists(path(file) + QStringLiteral("-wal")), hadLog);
        QCOMPARE(contents(path(file) + QStringLiteral("-wal")), logBefore);
        // SQLite makes a missing file but not a missing folder, and the driver must not make one
        // either.
        QVERIFY(!QDir(path(QStringLiteral("nowhere"))).exists());
    }

    // Two threads, each with its own connection, write the same file at the same time: the busy
    // time-out makes each wait for the other's lock, so no statement is lost.
    void twoThreadsShareOneFile()
    {
        const QString file = path(QStringLiteral("shared.db"));
        {
            QSqlDatabase db = openFile(file, QStringLiteral("setup"));
            QVERIFY(QSqlQuery(db).exec(QStringLiteral("create table s(writer integer, n integer)")));
        }
        dropConnection(QStringLiteral("setup"));

        const int perThread = 600;
        // Holds both writers back after they have opened their connections, so that their writes
        // overlap instead of running one after the other.
        QSemaphore start;
        bool ok[2] = {false, false};
        QList<QThread *> threads;
        for (int w = 0; w < 2; ++w) {
            threads << QThread::create([&, w] {
                const QString name = QStringLiteral("writer%1").arg(w);
                {
                    // Opened inside the thread, since a Qt database connection may be used only by
                    // the thread that made it.
                    QSqlDatabase db = openFile(file, name);
                    start.acquire();
                    bool good = db.isOpen();
                    QSqlQuery q(db);
                    for (int i = 0; good && i < perThread; ++i) {
                        // Alternate 20-row transactions with single autocommit statements.
                        const bool tx = (i / 20) % 2 == 0;
                        // Blocks of 20 take turns: 0 to 19 in a transaction, 20 to 39 one by one,
                        // and so on. The last block, 580 to 599, is of the single kind, so no
                        // transaction is open at the end.
                        if (tx && i % 20 == 0)
                            good = db.transaction();
                        good = good && q.prepare(QStringLiteral("insert into s values (?, ?)"));
                        q.addBindValue(w);
                        q.addBindValue(i);
                        good = good && q.exec();
                        if (good && tx && i % 20 == 19)
                            good = db.commit();
                        // Mixes reads in, inside and outside transactions. At i = 0 the writer's
                        // own uncommitted row is enough to make the count positive.
                        if (good && i % 50 == 0)
                            good = countRows(db, QStringLiteral("s")) > 0;
                    }
                    // Each thread writes only its own element, and the test reads both after
                    // wait(), so no lock is needed.
                    ok[w] = good;
                }
                dropConnection(name);
            });
            threads.last()->start();
        }
        start.release(2);
        for (QThread *t : threads) {
            // The limit turns two writers waiting for each other forever into a failed test.
            QVERIFY(t->wait(60000));
            delete t;
        }
        QVERIFY(ok[0]);
        QVERIFY(ok[1]);
        {
            QSqlDatabase db = openFile(file, QStringLiteral("check"));
            QSqlQuery q(db);
            // 600 different whole numbers with least 0 and greatest 599 can only be the full
            // range, so no insert of either writer was lost.
            QVERIFY(q.exec(QStringLiteral("select writer, count(distinct n), min(n), max(n) from s group by writer")));
            for (int w = 0; w < 2; ++w) {
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toInt(), w);
                QCOMPARE(q.value(1).toInt(), perThread);
                QCOMPARE(q.value(2).toInt(), 0);
                QCOMPARE(q.value(3).toInt(), perThread - 1);
            }
        }
        dropConnection(QStringLiteral("check"));
    }

    // A writer that holds the lock for a while makes the other connection wait, not fail.
    void lockedFileIsWaitedFor()
    {
        const QString file = path(QStringLiteral("busy.db"));
        // The first tells the test that the write lock is taken, the second that the holder has
        // committed and dropped its connection.
        QSemaphore locked, written;
        bool held = false;
        QThread *holder = QThread::create([&] {
            {
                QSqlDatabase db = openFile(file, QStringLiteral("holder"));
                QSqlQuery q(db);
                // The table is made outside the transaction, so it is there for the waiter at
                // once; the insert inside it is what keeps the lock.
                held = q.exec(QStringLiteral("create table b(x)")) && db.transaction()
                    && q.exec(QStringLiteral("insert into b values (1)"));
                // Released even when the statements failed, or the test would wait here for good;
                // the failure comes out through held at the end.
                locked.release();
                QThread::msleep(700);
                held = held && db.commit();
            }
            dropConnection(QStringLiteral("holder"));
            written.release();
        });
        holder->start();
        locked.acquire();
        {
            // Opening falls within the time the lock is held, so it too has to succeed beside an
            // active writer.
            QSqlDatabase db = openFile(file, QStringLiteral("waiter"));
            QVERIFY(db.isOpen());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("insert into b values (2)")));
            // Two rows mean that the holder's commit came first and the waiter's insert followed
            // it.
            QCOMPARE(countRows(db, QStringLiteral("b")), qint64(2));
        }
        dropConnection(QStringLiteral("waiter"));
        written.acquire();
        QVERIFY(holder->wait(10000));
        delete holder;
        // Read only after the thread has ended, since the holder still changes it when it commits.
        QVERIFY(held);
    }

    // Our files are SQLCipher files that the sqlcipher client reads with the key and plain SQLite does not.
    void cliReadsOurFile()
    {
        const QString file = path(QStringLiteral("cli.db"));
        {
            QSqlDatabase db = openFile(file, QStringLiteral("cli"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table c(name text, n integer)")));
            QVERIFY(q.prepare(QStringLiteral("insert into c values (?, ?)")));
            q.addBindValue(QStringLiteral("青岚's"));
            q.addBindValue(7);
            QVERIFY(q.exec());
        }
        dropConnection(QStringLiteral("cli"));
        // The last connection is gone and the log stays beside the file: neither holds the text in
        // the clear.
        QVERIFY(QFile::exists(file + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(file + QStringLiteral("-journal")));
        for (const QString &name : {file, file + QStringLiteral("-wal")}) {
            QFile raw(name);
            QVERIFY(raw.open(QIODevice::ReadOnly));
            QVERIFY(!raw.readAll().contains(QStringLiteral("青岚").toUtf8()));
        }

        // In an SQL string a quote is written twice, so pa'ss goes to the client as pa''ss.
        QString quoted = password;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        const ProgramRun keyed = cli(file, QStringLiteral("PRAGMA key='%1';\nselect name || '|' || n from c;\n").arg(quoted));
        QVERIFY2(keyed.ok, qPrintable(keyed.error));
        QCOMPARE(keyed.output.trimmed(), QStringLiteral("青岚's|7"));
        const ProgramRun unkeyed = cli(file, QStringLiteral("select * from c;\n"));
        // Only the end of the run is required here, since the client is expected to report an
        // error without the key.
        QVERIFY2(unkeyed.ended, qPrintable(unkeyed.error));
        const QString plain = unkeyed.output;
        QVERIFY2(plain.contains(QStringLiteral("not a database")), qPrintable(plain));
        QVERIFY(!plain.contains(QStringLiteral("青岚")));
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        // A plain SQLite file begins with these words, while SQLCipher encrypts the first page as
        // well and puts its salt there.
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(!bytes.contains(QStringLiteral("青岚").toUtf8()));
    }

    // Several connections in one process: the log stays when the last one closes, unchanged by the
    // close (no checkpoint, nothing synced), and the next connection reads what it holds.
    void logStaysAfterLastConnection()
    {
        const QString file = path(QStringLiteral("side.db"));
        const auto contents = [](const QString &name) {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QByteArray fileBefore, logBefore;
        {
            QSqlDatabase a = openFile(file, QStringLiteral("a"));
            QSqlDatabase b = openFile(file, QStringLiteral("b"));
            // One connection makes the table and the other fills it, so b has to pick up a change
            // of the schema made by a.
            QVERIFY(QSqlQuery(a).exec(QStringLiteral("create table t(x)")));
            QVERIFY(QSqlQuery(b).exec(QStringLiteral("insert into t values (1)")));
            QVERIFY(QFile::exists(file + QStringLiteral("-wal")));
            a.close();
            QCOMPARE(countRows(b, QStringLiteral("t")), qint64(1));
            // Taken while b is still open, to be compared after the last close: a checkpoint at
            // that point would copy pages from the log into the file.
            fileBefore = contents(file);
            logBefore = contents(file + QStringLiteral("-wal"));
        }
        dropConnection(QStringLiteral("a"));
        dropConnection(QStringLiteral("b"));
        const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("side.db*")}, QDir::Files);
        QCOMPARE(left, (QStringList{QStringLiteral("side.db"), QStringLiteral("side.db-shm"),
                                    QStringLiteral("side.db-wal")}));
        QCOMPARE(contents(file), fileBefore);
        QCOMPARE(contents(file + QStringLiteral("-wal")), logBefore);
        {
            QSqlDatabase c = openFile(file, QStringLiteral("c"));
            // As the file and log were unchanged by the close, this connection has to find the row
            // through the log that was left.
            QCOMPARE(countRows(c, QStringLiteral("t")), qint64(1));
        }
        dropConnection(QStringLiteral("c"));
        // remove() fails for a missing file, so this also shows that all three are still there
        // after c has closed.
        for (const QString &side : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QVERIFY(QFile::remove(file + side));
    }
};

QTEST_MAIN(TestSqlCipherDriver)
#include "tst_sqlcipherdriver.moc"
