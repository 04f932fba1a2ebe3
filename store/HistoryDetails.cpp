/*
 * Keeps the extra name and value facts of passes in a table of their own, tied to a pass by its
 * id. The functions that take a query run on the caller's, so their changes stand or fall with the
 * caller's transaction. readDetails instead looks up the connection and fills rows that were
 * already loaded.
 */
#include "store/HistoryDetails.h"

#include "store/HistoryTable.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

bool makeDetailsTable(QSqlQuery &query)
{
    return query.exec(QStringLiteral(
               "create table if not exists historyDetails(id integer primary key autoincrement, passId integer, "
               "name text, value text)"))
        && query.exec(QStringLiteral("create index if not exists historyDetailsOfPass on historyDetails(passId)"));
}

bool writeDetails(QSqlQuery &query, qint64 passId, const QList<QPair<QString, QString>> &details)
{
    if (details.isEmpty())
        return true;
    if (!query.prepare(QStringLiteral("insert into historyDetails(passId, name, value) values (?, ?, ?)")))
        return false;
    // The statement is prepared once; after each exec the bound values start again at the first
    // placeholder.
    for (const auto &detail : details) {
        query.addBindValue(passId);
        query.addBindValue(detail.first);
        // A null QString would be bound as SQL NULL, so it is stored as empty text.
        query.addBindValue(detail.second.isNull() ? QStringLiteral("") : detail.second);
        if (!query.exec())
            return false;
    }
    return true;
}

bool dropOldDetails(QSqlQuery &query, qint64 oldestKept)
{
    if (!query.prepare(QStringLiteral("delete from historyDetails where passId < ?")))
        return false;
    query.addBindValue(oldestKept);
    return query.exec();
}

// Fetches the details of all rows with one query and hands them out by pass id. It appends, so
// rows should arrive with empty details.
void readDetails(const QString &connection, QList<HistoryPassRow> &rows)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (rows.isEmpty() || !db.isOpen() || !db.tables().contains(QStringLiteral("historyDetails")))
        return;
    QHash<qint64, qsizetype> at;
    qint64 oldest = rows.front().id;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        at.insert(rows.at(i).id, i);
        // Taking the minimum makes the order of rows irrelevant.
        oldest = qMin(oldest, rows.at(i).id);
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("select passId, name, value from historyDetails where passId >= ? order by id")))
        return;
    query.addBindValue(oldest);
    if (!query.exec())
        return;
    while (query.next()) {
        const auto found = at.constFind(query.value(0).toLongLong());
        // The query has only a lower bound: for rows 12, 11 and 9 it also returns details of a
        // pass 10, which are skipped here.
        if (found != at.cend())
            rows[*found].details.append({query.value(1).toString(), query.value(2).toString()});
    }
}
