#pragma once
#include "engine/ChangeSets.h"
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "store/BatchWriter.h"
#include "store/SnapshotEntry.h"
#include "store/SnapshotTable.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>

class PassLog;

// Every row of table main, read straight into entries. A row whose path the walk also found holds
// the walk's own text of it instead of a second copy. read, when given, tells whether the table
// could be read.
QList<SnapshotEntry> loadSnapshotRows(const QString &connectionName, const SourceListing &walk = SourceListing(),
                                      bool *read = nullptr);

// The ids of the file rows (files true) or directory rows of each of these paths: rows are updated
// by id, which the table can find without reading every row.
QHash<QString, QList<qint64>> rowIdsOf(const QList<SnapshotEntry> &rows, const QStringList &paths, bool files);

// The row ids of the changed files and directories of a pass, taken before its rows are let go.
struct ChangedRowIds {
    QHash<QString, QList<qint64>> files;
    QHash<QString, QList<qint64>> dirs;
};

// The three writers of table main, in batches of batchSize rows per transaction. Used by one worker
// thread, on its own connection.
class SnapshotWriter : public BatchWriter
{
public:
    explicit SnapshotWriter(const QString &connectionName, int batchSize = 20);

    // Empties the table and fills it from the listing: directory rows, then file rows (digests in
    // MD5 mode, their progress to pass when given). A stop skips the remaining entries and then
    // empties the table again: true then.
    bool buildFirstSnapshot(const SourceListing &source, bool md5Mode, const std::atomic<bool> &stop,
                            PassLog *pass = nullptr);
    // Stores the digest of every listed file whose row still holds its stamp (progress to pass when
    // given). A stop clears every digest again: true then.
    bool fillMd5(const SourceListing &source, const std::atomic<bool> &stop, PassLog *pass = nullptr);

    // The rows of paths gone from the source.
    void writeDeletedRows(const QList<SnapshotEntry> &rows);
    // After the copy: the rows of the new and changed files that landed (stamps from the walk, which
    // came before their copy; digests from the copy's read), then those of the new and changed dirs.
    void writeCopiedRows(const ChangeSets &changes, const ChangedRowIds &ids, const SourceListing &source,
                         bool md5Mode, const CopyLog &log);
    // Takes out the file rows of these paths (files of a first snapshot that were never copied).
    void dropFileRows(const QSet<QString> &paths);

private:
    SnapshotStatements statements;
};
