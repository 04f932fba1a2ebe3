#pragma once
#include "store/BatchWriter.h"
#include "store/SnapshotEntry.h"

#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// Table main of a task database, the snapshot of the task's source tree: its create statement,
// how its rows are read, and the statements that write them (values bound as text, through a
// BatchWriter on the worker's own connection).

// The statement that makes the table, as every task database has had it.
QString snapshotTableStatement();
// Makes the table on the connection unless it is there already.
bool createSnapshotTable(const QString &connectionName);

// Every row of "select * from main", in table order, handed to take one by one. False when the
// query did not run.
bool readSnapshotRows(const QString &connectionName, const std::function<void(SnapshotEntry &&row)> &take);
// The number of rows, so that a reader can make its list at its size; -1 when the table does not answer.
qint64 snapshotRowCount(const QString &connectionName);
// Whether the first file row has no digest: the task has compared by file information so far.
bool snapshotLacksDigests(const QString &connectionName);
// Id and path of every file row.
QList<QPair<qint64, QString>> snapshotFileRows(const QString &connectionName);
// Empties the table and starts its row ids at 1 again.
bool clearSnapshot(const QString &connectionName);
// Clears the digest of every row.
bool clearSnapshotDigests(const QString &connectionName);

// The writing statements. Numbers and texts as the rows store them; every call queues one row.
class SnapshotStatements
{
public:
    explicit SnapshotStatements(BatchWriter &writer) : writer(writer) {}

    void insertDir(const QString &path, qint64 createTime, qint64 editTime);
    void insertFile(const QString &path, qint64 createTime, qint64 editTime, qint64 fileSize, const QString &md5);
    // Rows are updated and removed by id: the table has no index on path.
    void updateFile(qint64 id, qint64 createTime, qint64 editTime, qint64 fileSize, const QString &md5);
    void updateDir(qint64 id, qint64 createTime, qint64 editTime);
    void setDigest(qint64 id, const QString &md5);
    void deleteRow(qint64 id);
    // Runs what is queued for every statement, in the order they were first used.
    void flush();

private:
    void queue(const QString &sql, const QStringList &row);

    BatchWriter &writer;
    QStringList used;
};
