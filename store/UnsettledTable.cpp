/*
 * Keeps a list of paths as the whole content of one table. Loading reads every row, and storing
 * replaces them all inside one transaction. An empty list is checked against the table first, to
 * skip a transaction that would change nothing.
 */
#include "store/UnsettledTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

QStringList loadUnsettled(const QString &connection)
{
    QStringList paths;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen() || !db.tables().contains(QStringLiteral("unsettled")))
        return paths;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select path from unsettled")))
        return paths;
    while (query.next())
        paths.append(query.value(0).toString());
    return paths;
}

bool storeUnsettled(const QString &connection, const QStringList &paths)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        return false;
    // Nothing to keep and nothing kept: no write at all, as most passes find.
    if (paths.isEmpty()) {
        if (!db.tables().contains(QStringLiteral("unsettled")))
            return true;
        QSqlQuery any(db);
        // A row found means old paths to delete; a select that fails also goes on to the rewrite.
        if (any.exec(QStringLiteral("select 1 from unsettled limit 1")) && !any.next())
            return true;
    }
    if (!db.transaction())
        return false;
    bool written;
    {
        // This block ends the query before commit or rollback, which a statement still active
        // could hinder.
        QSqlQuery query(db);
        written = query.exec(QStringLiteral("create table if not exists unsettled(path text)"))
            && query.exec(QStringLiteral("delete from unsettled"))
            && query.prepare(QStringLiteral("insert into unsettled(path) values (?)"));
        for (qsizetype i = 0; written && i < paths.size(); ++i) {
            // After each exec, binding starts again at the first placeholder.
            query.addBindValue(paths.at(i));
            written = query.exec();
        }
    }
    if (written && db.commit())
        return true;
    // Reached by a failed commit too, so the transaction does not stay open.
    db.rollback();
    return false;
}
