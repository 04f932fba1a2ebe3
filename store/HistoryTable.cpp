/*
 * Stores the passes of a task with their items and details, and reads them back. appendPassHistory
 * opens a transaction and leaves the work to writePass, which brings the tables up to date,
 * inserts the pass, hangs details and items on its new id and then prunes. Both loaders go through
 * readHistory, which runs a select and passes each row to a callback. Reading never changes the
 * tables, so loadPassHistory has to cope with a history table that still lacks the later columns.
 */
#include "store/HistoryTable.h"

#include "store/HistoryDetails.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace {

// Holds only the first form of the table. A newly made table gets the later columns from
// addLaterColumns too, so new and old files end up with the same columns.
const QString kCreatePasses = QStringLiteral(
    "create table if not exists history(id integer primary key autoincrement, startTime integer, endTime integer, "
    "kind text, outcome text, failure text, failureReason text, newCount integer, changedCount integer, "
    "deletedCount integer, bytesCopied integer, failedCount integer)");
const QString kCreateItems = QStringLiteral(
    "create table if not exists historyItems(id integer primary key autoincrement, passId integer, path text, "
    "operation text, reason text, systemError text)");
const QString kCreateItemIndex =
    QStringLiteral("create index if not exists historyItemsOfPass on historyItems(passId)");
// The order of the columns must match the list of values in writePass, since the sixteen
// placeholders are bound by position.
const QString kInsertPass = QStringLiteral(
    "insert into history(startTime, endTime, kind, outcome, failure, failureReason, newCount, changedCount, "
    "deletedCount, bytesCopied, failedCount, removalsPlanned, removalBytesPlanned, removalsDone, movedCount, "
    "warning) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
// The columns of table history that came after its first form: added to an older table as it is
// first written, read as 0 and empty in the rows it held.
const char *const kLaterColumns[][2] = {{"removalsPlanned", "integer default 0"},
                                        {"removalBytesPlanned", "integer default 0"},
                                        {"removalsDone", "integer default 0"},
                                        {"movedCount", "integer default 0"},
                                        {"warning", "text default ''"}};
const QString kInsertItem =
    QStringLiteral("insert into historyItems(passId, path, operation, reason, systemError) values (?, ?, ?, ?, ?)");
// The oldest pass that is kept: the one kHistoryPassesKept - 1 places below the newest.
const QString kOldestKept = QStringLiteral("select id from history order by id desc limit 1 offset ?");
// Autoincrement ids only grow, so a smaller id means an older pass.
const QString kDropOldItems = QStringLiteral("delete from historyItems where passId < ?");
const QString kDropOldPasses = QStringLiteral("delete from history where id < ?");

// Texts are never stored as NULL.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// Prepares, binds the values by position and executes. The query is left before its first row, for
// the caller to step through.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &values = {})
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : values)
        query.addBindValue(v);
    return query.exec();
}

bool addLaterColumns(QSqlQuery &query)
{
    if (!run(query, QStringLiteral("pragma table_info(history)")))
        return false;
    QStringList have;
    while (query.next())
        have.append(query.value(1).toString());
    query.finish();
    for (const auto &column : kLaterColumns) {
        const QString name = QLatin1String(column[0]);
        if (!have.contains(name)
            && !run(query, QStringLiteral("alter table history add column %1 %2").arg(name, QLatin1String(column[1]))))
            return false;
    }
    return true;
}

// Runs at every write and changes nothing once all is in place. The order matters: the index needs
// historyItems, and addLaterColumns needs history.
bool makeTables(QSqlQuery &query)
{
    return run(query, kCreatePasses) && run(query, kCreateItems) && run(query, kCreateItemIndex)
        && addLaterColumns(query) && makeDetailsTable(query);
}

// Whether the table has the later columns: an older file read before any pass wrote it has not.
bool hasLaterColumns(const QSqlDatabase &db)
{
    // Testing one column is enough because warning is the last entry of kLaterColumns and so is
    // added after the others. A column appended to that list needs this test moved to it.
    return db.record(QStringLiteral("history")).contains(QStringLiteral("warning"));
}

bool hasHistory(const QSqlDatabase &db)
{
    return db.tables().contains(QStringLiteral("history")) && db.tables().contains(QStringLiteral("historyItems"));
}

// Reads the history on connection, calling eachRow for every row the select gives. True without a
// call when the task has no history yet; false when the connection is not open or the read fails.
bool readHistory(const QString &connection, const QString &sql, const QVariantList &values,
                 const std::function<void(const QSqlQuery &row)> &eachRow)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        return false;
    if (!hasHistory(db))
        return true;
    QSqlQuery query(db);
    // Rows are visited once from first to last, so Qt need not keep those already passed.
    query.setForwardOnly(true);
    if (!run(query, sql, values))
        return false;
    while (query.next())
        eachRow(query);
    return true;
}

// Expects an open transaction: it returns at the first failure and leaves the undoing of earlier
// steps to the caller.
bool writePass(QSqlQuery &query, const HistoryPassRow &pass, const QList<HistoryItemRow> &items)
{
    if (!makeTables(query))
        return false;
    if (!run(query, kInsertPass,
             {pass.startTime, pass.endTime, text(pass.kind), text(pass.outcome), text(pass.failure),
              text(pass.failureReason), pass.newCount, pass.changedCount, pass.deletedCount, pass.bytesCopied,
              pass.failedCount, pass.removalsPlanned, pass.removalBytesPlanned, pass.removalsDone, pass.movedCount,
              text(pass.warning)}))
        return false;
    // Read before the query is used again, as details and items both need this id and later
    // inserts bring ids of their own.
    const qint64 passId = query.lastInsertId().toLongLong();
    if (!writeDetails(query, passId, pass.details))
        return false;
    if (!query.prepare(kInsertItem))
        return false;
    for (const HistoryItemRow &item : items) {
        query.addBindValue(passId);
        query.addBindValue(text(item.path));
        query.addBindValue(text(item.operation));
        query.addBindValue(text(item.reason));
        query.addBindValue(text(item.systemError));
        if (!query.exec())
            return false;
    }
    // With 100 kept the offset is 99. For ids 1 to 130 that skips 130 down to 32 and gives 31;
    // deleting what is below 31 leaves exactly 100 passes.
    if (!run(query, kOldestKept, {kHistoryPassesKept - 1}))
        return false;
    // No row means fewer than 100 passes, so there is nothing to drop.
    if (!query.next())
        return true;
    const qint64 oldestKept = query.value(0).toLongLong();
    query.finish();
    // All three deletes use the same bound, so no item or detail outlasts its pass.
    return run(query, kDropOldItems, {oldestKept}) && dropOldDetails(query, oldestKept)
        && run(query, kDropOldPasses, {oldestKept});
}

} // namespace

bool appendPassHistory(const HistoryPassRow &pass, const QList<HistoryItemRow> &items, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen() || !db.transaction())
        return false;
    bool written;
    {
        // The inner scope destroys the query before the transaction ends, since SQLite can refuse
        // to commit while a statement is still in progress.
        QSqlQuery query(db);
        written = writePass(query, pass, items);
    }
    if (written && db.commit())
        return true;
    // Also reached when the commit fails, so that the connection is not left inside a transaction.
    db.rollback();
    return false;
}

bool loadPassHistory(QList<HistoryPassRow> &rows, const QString &connection, int limit)
{
    rows.clear();
    // Decided before the select is built, because naming a column the table lacks would make the
    // prepare fail.
    const bool later = hasLaterColumns(QSqlDatabase::database(connection, false));
    const QString sql =
        QStringLiteral("select id, startTime, endTime, kind, outcome, failure, failureReason, newCount, changedCount, "
                       "deletedCount, bytesCopied, failedCount%1 from history order by id desc limit ?")
            .arg(later ? QStringLiteral(", removalsPlanned, removalBytesPlanned, removalsDone, movedCount, warning")
                       : QString());
    const bool read = readHistory(connection, sql, {limit}, [&rows, later](const QSqlQuery &query) {
        HistoryPassRow r;
        r.id = query.value(0).toLongLong();
        r.startTime = query.value(1).toLongLong();
        r.endTime = query.value(2).toLongLong();
        r.kind = query.value(3).toString();
        r.outcome = query.value(4).toString();
        r.failure = query.value(5).toString();
        r.failureReason = query.value(6).toString();
        r.newCount = query.value(7).toInt();
        r.changedCount = query.value(8).toInt();
        r.deletedCount = query.value(9).toInt();
        r.bytesCopied = query.value(10).toLongLong();
        r.failedCount = query.value(11).toInt();
        // Columns 12 to 16 exist only in the longer select; otherwise the fields keep the defaults
        // of HistoryPassRow.
        if (later) {
            r.removalsPlanned = query.value(12).toLongLong();
            r.removalBytesPlanned = query.value(13).toLongLong();
            r.removalsDone = query.value(14).toLongLong();
            r.movedCount = query.value(15).toInt();
            r.warning = query.value(16).toString();
        }
        rows.append(r);
    });
    // Comes after the read because it looks details up by the ids in rows. Its outcome does not
    // affect the result, and after a failed read rows is empty and it returns at once.
    readDetails(connection, rows);
    return read;
}

bool loadHistoryItems(qint64 passId, QList<HistoryItemRow> &items, const QString &connection)
{
    // Cleared first, so a failed read or a pass without items leaves an empty list rather than
    // earlier content.
    items.clear();
    const QString sql =
        QStringLiteral("select path, operation, reason, systemError from historyItems where passId = ? order by id");
    return readHistory(connection, sql, {passId}, [&items](const QSqlQuery &query) {
        items.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                      query.value(3).toString()});
    });
}
