/*
 * Opens, queries and closes the SQLCipher files under data/, and sets up the main one. Connections
 * live in Qt's registry and are passed around by name, so each query looks its connection up anew.
 * Query results are plain maps, and an empty result stands for a failure as well as for no rows.
 * ensureMainDatabase goes through the same open and close, under a connection name of its own.
 */
#include "store/Database.h"

#include "store/DataFolder.h"
#include "store/DatabaseKey.h"
#include "store/SqlCipherDriver.h"
#include "store/TaskSetting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

QString databasePassword()
{
    return QStringLiteral(QINGLAN_DB_PASSWORD);
}

// The file of the database name.
static QString fileOfDatabase(const QString &name)
{
    return QStringLiteral("data/") + name + QStringLiteral(".db");
}

QSqlDatabase openDatabase(const QString &name, const QString &connectionName)
{
    const QString path = fileOfDatabase(name);
    const QString connection = connectionName.isEmpty() ? name : connectionName;
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase db = QSqlDatabase::database(connection);
        db.setDatabaseName(path);
        return db;
    }
    // addDatabase finds the driver by its name, so it has to be registered first.
    registerSqlCipherDriver();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("SQLITECIPHER"), connection);
    db.setDatabaseName(path);
    db.setPassword(databasePassword());
    db.open();
    return db;
}

void deriveDatabaseKeyAhead(const QString &name)
{
    // Derived keys are cached by password and the file's salt, so path and password must be those
    // openDatabase uses.
    deriveKeyAhead(fileOfDatabase(name), databasePassword().toUtf8());
}

static bool runQuery(QSqlQuery &query, const QString &sql, const QString &connectionName,
                     const QVariantList &values)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    if (!db.isOpen())
        return false;
    query = QSqlQuery(db);
    // Rows are read once, first to last, so earlier ones need not be kept.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : values)
        query.addBindValue(v);
    return query.exec();
}

static QVariantMap rowMap(const QSqlQuery &query)
{
    QVariantMap map;
    const QSqlRecord record = query.record();
    // Of two columns with the same name the later one wins; an alias in the SQL keeps both.
    for (int i = 0; i < record.count(); ++i)
        map.insert(record.fieldName(i), query.value(i));
    return map;
}

QVariantMap queryOne(const QString &sql, const QString &connectionName, const QVariantList &values)
{
    QSqlQuery query;
    if (!runQuery(query, sql, connectionName, values) || !query.next())
        return {};
    return rowMap(query);
}

QList<QVariantMap> queryAll(const QString &sql, const QString &connectionName, const QVariantList &values)
{
    QList<QVariantMap> rows;
    QSqlQuery query;
    if (!runQuery(query, sql, connectionName, values))
        return rows;
    while (query.next())
        rows.append(rowMap(query));
    return rows;
}

void closeDatabase(const QString &connectionName)
{
    {
        // This copy must be gone before removeDatabase, which would otherwise find the connection
        // still in use; hence the inner block.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void ensureMainDatabase()
{
    const QString file = QStringLiteral("data/main.db");
    const bool existed = QFileInfo::exists(file);
    if (!prepareDataFolder())
        return;
    const QString connection = QStringLiteral("bootstrap_main");
    bool made = false;
    {
        QSqlDatabase db = openDatabase(QStringLiteral("main"), connection);
        // A file we cannot read, or one that holds anything at all, is not ours to change. An empty
        // one is what a first start leaves when it is cut off: it is completed like a missing one.
        QSqlQuery q(db);
        // This is false also when the file cannot be opened or read, so false alone does not mean
        // there is content.
        const bool empty = db.isOpen() && q.exec(QStringLiteral("select count(*) from sqlite_master"))
            && q.next() && q.value(0).toLongLong() == 0;
        // Ends the select so that its open read does not stand in the way of the transaction.
        q.finish();
        if (!empty) {
            // An open database counts as made, so the cleanup at the end leaves it alone.
            made = db.isOpen();
        } else if (db.transaction()) {
            made = q.exec(QStringLiteral("create table task(id integer primary key autoincrement, targetPath text, "
                                         "savePath text, note text, setting text, lastTime integer default 0)"))
                && q.exec(QStringLiteral("create table glo(name text unique, intVal integer, txtVal text)"))
                && q.exec(QStringLiteral("create table ver(id integer primary key autoincrement, tid integer, "
                                         "name text, time integer)"));
            const QString insertGlo = QStringLiteral("insert into glo(name, intVal, txtVal) values (?, ?, ?)");
            // After the first failure made keeps further statements from running, and the tables
            // and rows are rolled back together.
            made = made && q.prepare(insertGlo);
            q.addBindValue(QStringLiteral("setting"));
            q.addBindValue(0);
            q.addBindValue(settingToJson(TaskSetting()));
            made = made && q.exec() && q.prepare(insertGlo);
            q.addBindValue(QStringLiteral("hideToTray"));
            q.addBindValue(0);
            q.addBindValue(QString());
            made = made && q.exec() && db.commit();
            if (!made)
                db.rollback();
        }
    }
    closeDatabase(connection);
    // A half-made new file would pass for an installation on the next start; take it away so that
    // the next start tries again.
    if (!made && !existed) {
        // The connection is closed by now, so the side files can go too; a file that stood there
        // before, even an empty one, stays.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(file + QLatin1String(suffix));
    }
}
