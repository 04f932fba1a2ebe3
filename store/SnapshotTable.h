#pragma once
#include "store/BatchWriter.h"
#include "store/CheckpointBeside.h"
#include "store/SnapshotEntry.h"

#include <QList>
#include <QPair>
#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <functional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;
#include <vector>

// Table main of a task database, the snapshot of the task's source tree: its create statement,
// how its rows are read, and the statements that write them (values bound as text, through a
// BatchWriter on the worker's own connection).

// The statement that makes the table, as every task database has had it.
QString snapshotTableStatement();
// Makes the table on the connection unless it is there already.
bool createSnapshotTable(const QString &connectionName);
// Adds to the table the identity columns (volume, fileId: integers, 0 where not known yet) when it
// lacks them, as a pass does before it writes rows: a table of an older version keeps its rows, which
// get their identities from that pass.
bool addIdentityColumns(const QString &connectionName);

// One row of table main as its stored bytes: the path as the driver stores text (fs::encodeName of
// its text), valid only during the call that gets it.
struct SnapshotRowView {
    qint64 id = 0;
    QByteArrayView path;
    bool isFile = false; // type "file"; a row of any other type is taken for a directory row
    qint64 createTime = 0;
    qint64 editTime = 0;
    qint64 fileSize = 0;
    QByteArrayView md5; // empty for NULL
    quint64 dev = 0;    // the identity of the source entry the row was taken from (fs::Status dev
    quint64 ino = 0;    // and ino); 0 and 0 when not known (a row of an older version)
};

// Every row of table main, streamed, never held: the rows are split into at most parts parts (fewer
// in a small table) by ranges of row id, each part read on a connection and a thread of its own at
// once (the first on the connection's own handle, on the calling thread). visit(part, row) runs on the part's thread; the rows of one part come
// in table order, and part k holds lower ids than part k + 1. A visit returning false ends the read.
// False when the table could not be read in full.
// The parts for streamSnapshotRows when the rows feed work on all cores: several connections decrypt
// and read their ranges at once.
int snapshotReadParts();
bool streamSnapshotRows(const QString &connectionName, int parts,
                        const std::function<bool(int part, const SnapshotRowView &row)> &visit);
// As streamSnapshotRows, for a caller that writes to the rows as they come: part 0 is read on the
// calling thread's connection in runs of rows, and between(false) runs there after each run but the
// last, between(true) once part 0 is done (at once when there is nothing to read). Between may write
// through the connection: the pages of the run just read are still in its cache, so each is read and
// decrypted once. ended(part) runs once for every part 0..parts-1 when its last row was visited or its
// read failed: part 0's on the calling thread before between(true), the others' on their own threads
// (a part a small table leaves without rows ends before anything is read). Returns once between(true)
// returned and every part ended; false when the table could not be read in full.
bool streamSnapshotRowsWriting(const QString &connectionName, int parts,
                               const std::function<bool(int part, const SnapshotRowView &row)> &visit,
                               const std::function<void(int part)> &ended,
                               const std::function<void(bool last)> &between);
// Every row of "select * from main", in table order, handed to take one by one. False when the
// query did not run.
bool readSnapshotRows(const QString &connectionName, const std::function<void(SnapshotEntry &&row)> &take);
// Whether the table holds a file row: a file that reached the copy folder (a pass records a file
// only once its copy landed). Looked for from the newest rows back, where file rows are.
bool snapshotHasFileRows(const QString &connectionName);
// Whether the first file row has no digest: the task has compared by file information so far.
bool snapshotLacksDigests(const QString &connectionName);
// Empties the table and starts its row ids at 1 again.
bool clearSnapshot(const QString &connectionName);
// Clears the digest of every row.
bool clearSnapshotDigests(const QString &connectionName);
// Stores digests in their rows as 32 lower-case hex digits, one row at a time as each comes, through
// one statement prepared on the connection's own handle and in transactions of many rows: the rows of
// an MD5 filling, written while the rest of its files are still read, without the toolkit's text and
// value made of each row. What was stored before a failure keeps its digest. While it lives, the
// connection's log is copied into the file on a thread of its own (CheckpointBeside). One thread at a
// time.
class SnapshotDigestStore
{
public:
    // Each transaction holds rowsAtOnce rows.
    SnapshotDigestStore(const QString &connectionName, int rowsAtOnce);
    // Commits what is pending.
    ~SnapshotDigestStore();
    SnapshotDigestStore(const SnapshotDigestStore &) = delete;
    SnapshotDigestStore &operator=(const SnapshotDigestStore &) = delete;

    // Gives row id the 16 bytes of digest; false once a row or a transaction could not be written.
    bool store(qint64 id, QByteArrayView digest);
    // Commits the rows stored since the last commit; false when anything since the start failed.
    bool commit();

private:
    sqlite3 *handle = nullptr;
    sqlite3_stmt *update = nullptr;
    // The log of the commits is copied into the file beside the writing, not by the commits.
    CheckpointBeside checkpoints;
    const int rowsAtOnce;
    int pending = 0; // rows of the open transaction
    bool ok = true;
};

// The writing statements. Numbers and texts as the rows store them; every call queues one row.
class SnapshotStatements
{
public:
    explicit SnapshotStatements(BatchWriter &writer) : writer(writer) {}

    // dev and ino: the identity of the source entry (fs::Status).
    void insertDir(const QString &path, qint64 createTime, qint64 editTime, quint64 dev, quint64 ino);
    void insertFile(const QString &path, qint64 createTime, qint64 editTime, qint64 fileSize, const QString &md5,
                    quint64 dev, quint64 ino);
    // Rows are updated and removed by id: the table has no index on path.
    void updateFile(qint64 id, qint64 createTime, qint64 editTime, qint64 fileSize, const QString &md5, quint64 dev,
                    quint64 ino);
    void updateDir(qint64 id, qint64 createTime, qint64 editTime, quint64 dev, quint64 ino);
    void setIdentity(qint64 id, quint64 dev, quint64 ino);
    // A row whose entry moved: its new path, stamps and identity. The rows of moves queued together
    // go in one transaction at the flush.
    void moveRow(qint64 id, const QString &path, qint64 createTime, qint64 editTime, quint64 dev, quint64 ino);
    void deleteRow(qint64 id);
    // Runs what is queued for every statement, in the order they were first used.
    void flush();

private:
    // threshold: rows gathered before a transaction (0: the writer's batch size).
    void queue(const QString &sql, const QStringList &row, int threshold = 0);

    BatchWriter &writer;
    QStringList used;
};
