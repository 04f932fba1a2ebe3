/*
 * Runs a single statement through prepare, bind and execute; a named connection that is still
 * closed is opened by the lookup.
 */
#include "store/Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>

bool execSql(const QString &sql, const QString &connectionName, const QVariantList &values)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName);
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : values)
        query.addBindValue(v);
    return query.exec();
}
