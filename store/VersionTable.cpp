/*
 * Lists, adds and deletes the rows of table ver, where tid holds the task's id and id names the
 * single row.
 */
#include "store/VersionTable.h"

#include "store/Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>

bool loadVersionRows(int taskId, QList<VersionRow> &rows, const QString &connection)
{
    // Cleared before anything can fail, so an empty list means no versions only when the result is
    // true.
    rows.clear();
    // Unlike a call with false as second argument, this opens a closed connection.
    QSqlDatabase db = QSqlDatabase::database(connection);
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("select id, name, time from ver where tid = ? order by time desc")))
        return false;
    query.addBindValue(taskId);
    if (!query.exec())
        return false;
    // The values fill VersionRow in field order, so the select must keep id, name, time.
    while (query.next())
        rows.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toLongLong()});
    return true;
}

bool insertVersionRow(int taskId, const QString &name, qint64 time, const QString &connection)
{
    return execSql(QStringLiteral("insert into ver(tid, name, time) values (?, ?, ?)"), connection,
                   {QString::number(taskId), name, QString::number(time)});
}

// Takes VersionRow::id, not a task id; the statement removes the row and leaves the folder alone.
bool deleteVersionRow(qint64 rowId, const QString &connection)
{
    return execSql(QStringLiteral("delete from ver where id = ?"), connection, {rowId});
}

bool deleteVersionRowsOf(int taskId, const QString &connection)
{
    return execSql(QStringLiteral("delete from ver where tid = ?"), connection, {taskId});
}
