/*
 * Runs one SQL statement over many rows of text, at once or through a queue that groups rows by
 * statement text. Queued rows reach the database when their batch fills up or is flushed, and both
 * ways end in executeBatch, which needs at least one row. Rows still queued when the writer goes
 * are not written, so flushRows has to come first.
 */
#include "store/BatchWriter.h"

namespace {

bool executeBatch(QSqlDatabase &db, QSqlQuery &query, const QList<QStringList> &rows)
{
    // execBatch wants one list per placeholder, so rows become columns: {a,b},{c,d} binds {a,c}
    // and {b,d}.
    for (int column = 0; column < rows.first().size(); ++column) {
        QVariantList values;
        values.reserve(rows.size());
        for (const QStringList &row : rows)
            values.append(row.value(column));
        query.bindValue(column, values);
    }
    db.transaction();
    const bool ok = query.execBatch();
    // commit stands first so that the transaction ends even after a failed batch.
    return db.commit() && ok;
}

} // namespace

bool runBatch(const QString &sql, const QList<QStringList> &rows, const QString &connectionName)
{
    if (rows.isEmpty())
        return false;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    return query.prepare(sql) && executeBatch(db, query, rows);
}

BatchWriter::BatchWriter(const QString &connectionName, int batchSize)
    : connectionName(connectionName), batchSize(batchSize)
{
}

bool BatchWriter::execute(const QString &sql, const QList<QStringList> &rows)
{
    if (rows.isEmpty())
        return false;
    if (!db.isValid())
        db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    auto it = prepared.find(sql);
    if (it == prepared.end()) {
        QSqlQuery query(db);
        if (!query.prepare(sql))
            return false;
        it = prepared.insert(sql, query);
    }
    return executeBatch(db, *it, rows);
}

void BatchWriter::queueRow(const QString &sql, const QStringList &row, int threshold)
{
    for (int i = 0; i < pendingBatches.size(); ++i) {
        PendingBatch &batch = pendingBatches[i];
        if (batch.sql != sql)
            continue;
        if (batch.rows.size() < threshold && !row.isEmpty())
            batch.rows.append(row);
        if (batch.rows.size() >= threshold) {
            if (!batch.rows.isEmpty() && !execute(sql, batch.rows))
                anyFailed = true;
            batch.rows.clear();
        }
        // Removal invalidates batch and shifts the later entries, so the loop must not go on after
        // it.
        if (threshold == 0)
            pendingBatches.removeAt(i);
        return;
    }
    if (!row.isEmpty())
        pendingBatches.append({sql, {row}});
}

void BatchWriter::flushRows(const QString &sql)
{
    queueRow(sql, {}, 0);
}
