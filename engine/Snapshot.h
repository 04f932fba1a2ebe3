#pragma once
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "engine/PassResult.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <atomic>

// Makes table main, the snapshot of one task's source tree, on a connection to its database, unless
// it is there already.
bool createSnapshotTable(const QString &connectionName);

// MD5 of the file's content as 32 lower-case hex digits, read in pieces; that of empty content when
// the file cannot be read.
QString fileMd5(const QString &path);
// The same digest as its 16 bytes.
QByteArray fileDigest(const QString &path);

// Every row of table main, as "select * from main" gives them, read straight into entries. A row
// whose path the walk also found holds the walk's own text of it instead of a second copy.
QList<SnapshotEntry> loadSnapshotRows(const QString &connectionName, const SourceListing &walk = SourceListing());

// The ids of the file rows (files true) or directory rows of each of these paths: rows are updated
// by id, which the table can find without reading every row.
QHash<QString, QList<qint64>> rowIdsOf(const QList<SnapshotEntry> &rows, const QStringList &paths, bool files);

// The row ids of the changed files and directories of a pass, taken before its rows are let go.
struct ChangedRowIds {
    QHash<QString, QList<qint64>> files;
    QHash<QString, QList<qint64>> dirs;
};

// Prepares sql once and runs it for every row (one value per "?", bound as text) in one transaction.
bool runBatch(const QString &sql, const QList<QStringList> &rows, const QString &connectionName);

// A statement and the rows of values waiting for it.
struct PendingBatch {
    QString sql;
    QList<QStringList> rows;
};

// Writes rows of table main in batches of batchSize per transaction, and the three writers of the
// table. Used by one worker thread, on its own connection.
class SnapshotWriter
{
public:
    explicit SnapshotWriter(const QString &connectionName, int batchSize = 20);

    // Adds row to sql's pending batch and runs the batch once it holds threshold rows; threshold 0
    // runs what is pending and drops the statement.
    void queueRow(const QString &sql, const QStringList &row, int threshold);
    void flushRows(const QString &sql);

    // Empties the table and fills it from the listing: directory rows, then file rows (digests in
    // MD5 mode). A stop skips the remaining entries and then empties the table again: true then.
    bool buildFirstSnapshot(const SourceListing &source, bool md5Mode, const std::atomic<bool> &stop);
    // Stores the digest of every listed file whose row still holds its stamp. A stop clears every
    // digest again: true then.
    bool fillMd5(const SourceListing &source, const std::atomic<bool> &stop);

    // The rows of paths gone from the source.
    void writeDeletedRows(const QList<SnapshotEntry> &rows);
    // After the copy: the rows of the new and changed files that landed (stamps from the walk, which
    // came before their copy; digests from the copy's read), then those of the new and changed dirs.
    void writeCopiedRows(const PassResult &changes, const ChangedRowIds &ids, const SourceListing &source,
                         bool md5Mode, const CopyLog &log);
    // Takes out the file rows of these paths (files of a first snapshot that were never copied).
    void dropFileRows(const QSet<QString> &paths);

private:
    // runBatch on a statement prepared once for the whole pass.
    bool execute(const QString &sql, const QList<QStringList> &rows);

    QString connectionName;
    QList<PendingBatch> pendingBatches;
    int batchSize;
    QSqlDatabase db;
    QHash<QString, QSqlQuery> prepared;
};
