/*
 * Keeps the list of source mount points in a table of its own, read back in path order and
 * replaced as a whole, so that a failed save leaves the earlier list in place.
 */
#include "store/SourceMountTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

bool ensureTable(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("create table if not exists sourceMounts (path text primary key)"));
}

} // namespace

bool loadSourceMounts(const QString &connectionName, QStringList &relativePaths)
{
    // Cleared before anything can fail, so the caller never keeps folders from an earlier load.
    relativePaths.clear();
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    // A database without the table holds no record: nothing to read, nothing to make.
    if (!db.tables().contains(QStringLiteral("sourceMounts")))
        return true;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select path from sourceMounts order by path")))
        return false;
    while (query.next())
        relativePaths.append(query.value(0).toString());
    return true;
}

bool saveSourceMounts(const QString &connectionName, const QStringList &relativePaths)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    // Nothing to record and nothing recorded: the database stays as it is.
    if (relativePaths.isEmpty() && !db.tables().contains(QStringLiteral("sourceMounts")))
        return true;
    // The table is made before the transaction starts, so a rollback leaves it there with its old
    // rows.
    if (!ensureTable(db) || !db.transaction())
        return false;
    QSqlQuery query(db);
    bool ok = query.exec(QStringLiteral("delete from sourceMounts"));
    // The path is the primary key; a folder given twice is stored once instead of failing the
    // save. An empty list skips the loop and just clears the table.
    ok = ok && query.prepare(QStringLiteral("insert or ignore into sourceMounts (path) values (?)"));
    for (const QString &path : relativePaths) {
        if (!ok)
            break;
        query.addBindValue(path);
        ok = query.exec();
    }
    if (ok)
        return db.commit();
    db.rollback();
    return false;
}
