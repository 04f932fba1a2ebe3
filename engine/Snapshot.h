#pragma once
#include "engine/ChangeSets.h"
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "store/BatchWriter.h"
#include "store/SnapshotTable.h"

#include <atomic>

class PassLog;
class SnapshotComparison;

// The three writers of table main, in batches of batchSize rows per transaction. Used by one worker
// thread, on its own connection.
class SnapshotWriter : public BatchWriter
{
public:
    explicit SnapshotWriter(const QString &connectionName, int batchSize = 20);

    // Empties the table and fills it from the walk: directory rows, then file rows (digests in MD5
    // mode, read on all cores). Files the walk could not read get no row: they are not backed up,
    // and a later pass takes them for new ones. A stop skips the remaining entries and then empties
    // the table again: true then. pass, when given, hears how far the digests are.
    bool buildFirstSnapshot(const SourceTree &source, bool md5Mode, const std::atomic<bool> &stop,
                            PassLog *pass = nullptr);
    // Stores the digest the walk read (SourceTree::digests) of every file whose row still holds its
    // stamp. A stop clears every digest again: true then. pass, when given, hears how far the
    // digests are. Every row read also goes to alongside, when given, so that the pass compares its
    // rows without reading them again; rows that could not all be read fail it
    // (SnapshotComparison::rowsLost).
    bool fillMd5(const SourceTree &source, const std::atomic<bool> &stop, PassLog *pass = nullptr,
                 SnapshotComparison *alongside = nullptr);

    // The rows of paths gone from the source.
    void writeDeletedRows(const std::vector<qint64> &ids);
    // After the copy: the rows of the new and changed files that landed (stamps from the walk, which
    // came before their copy; digests from the copy's read), then those of the new and changed dirs,
    // then the identities of unchanged rows that lacked theirs (or held another).
    void writeCopiedRows(const ChangeSets &changes, const SourceTree &source, bool md5Mode, const CopyLog &log);
    // The rows of entries moved in the source (and in the copy folder): their new paths, stamps and
    // identities, all in one transaction.
    void writeMovedRows(const std::vector<ChangedEntry> &moved, const SourceTree &source);
    // Takes out the file rows of the files of the walk that the log does not know as landed (files of
    // a first snapshot that were never copied).
    void dropUncopiedRows(const SourceTree &source, const CopyLog &log);

private:
    SnapshotStatements statements;
};
