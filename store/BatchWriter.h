#pragma once
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

// Prepares sql once and runs it for every row (one value per "?", bound as text) in one transaction.
bool runBatch(const QString &sql, const QList<QStringList> &rows, const QString &connectionName);

// A statement and the rows of values waiting for it.
struct PendingBatch {
    QString sql;
    QList<QStringList> rows;
};

// Rows of values waiting for their statements, run in batches of batchSize rows per transaction
// through statements prepared once. Used by one thread, on its own connection.
class BatchWriter
{
public:
    explicit BatchWriter(const QString &connectionName, int batchSize = 20);

    // Adds row to sql's pending batch and runs the batch once it holds threshold rows; threshold 0
    // runs what is pending and drops the statement.
    void queueRow(const QString &sql, const QStringList &row, int threshold);
    // queueRow with batchSize.
    void queueRow(const QString &sql, const QStringList &row) { queueRow(sql, row, batchSize); }
    void flushRows(const QString &sql);

    const QString &connection() const { return connectionName; }
    // Whether a batch could not be run: its rows are not in the table.
    bool failed() const { return anyFailed; }

protected:
    // A write of the connection's outside a batch failed: failed tells so from now on.
    void setFailed() { anyFailed = true; }

private:
    // runBatch on a statement prepared once for the writer's life.
    bool execute(const QString &sql, const QList<QStringList> &rows);

    QString connectionName;
    QList<PendingBatch> pendingBatches;
    int batchSize;
    QSqlDatabase db;
    QHash<QString, QSqlQuery> prepared;
    bool anyFailed = false;
};
