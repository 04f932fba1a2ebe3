/*
 * Keeps the state of the share-wise verify as a single row. Loading uses that row only when its
 * count of shares is the one asked for. Storing replaces it in one transaction, so a failed insert
 * keeps the earlier row.
 */
#include "store/VerifyTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kCreate = QStringLiteral("create table if not exists verifyShare(shares integer, next integer)");

} // namespace

bool loadVerifyShare(int shares, VerifyShare &out, const QString &connection)
{
    // Set first, so out starts at share 0 even when false is returned. shares must be at least 1
    // for the bound below.
    out = VerifyShare{shares, 0};
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        return false;
    if (!db.tables().contains(QStringLiteral("verifyShare")))
        return true;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select shares, next from verifyShare limit 1")))
        return false;
    // A stored 4, 2 gives next 2 for 4 shares but 0 for 5; a stored 4, 9 is cut to 3.
    if (query.next() && query.value(0).toInt() == shares)
        out.next = qBound(0, query.value(1).toInt(), shares - 1);
    return true;
}

bool storeVerifyShare(const VerifyShare &share, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen() || !db.transaction())
        return false;
    QSqlQuery query(db);
    bool ok = query.exec(kCreate) && query.exec(QStringLiteral("delete from verifyShare"))
        && query.prepare(QStringLiteral("insert into verifyShare(shares, next) values (?, ?)"));
    if (ok) {
        query.addBindValue(share.shares);
        query.addBindValue(share.next);
        ok = query.exec();
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}
