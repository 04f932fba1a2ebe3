/*
 * Creates, reads, clears and writes the snapshot table main. Full reads either copy each row into
 * a SnapshotEntry or, in streamRows, split the id range over several SQLite handles and threads
 * and pass views of the stored bytes. Writing goes two ways: SnapshotStatements queues text rows
 * in a BatchWriter until a threshold or flush, while SnapshotDigestStore steps one prepared
 * statement inside its own transactions. The row id ties the two sides together, as updates and
 * deletes find their row by the id a read gave. The statements that write volume and fileId need
 * addIdentityColumns to have run first.
 */
#include "store/SnapshotTable.h"

#include "store/Database.h"
#include "store/RawHandles.h"
#include "store/Sql.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// The values queued for each of these statements must stand in the order of its question marks; in
// the updates the id therefore comes last.
const QString kInsertDir =
    QStringLiteral("insert into main (path,type,createTime,editTime,volume,fileId) values (?,?,?,?,?,?)");
const QString kInsertFile = QStringLiteral(
    "insert into main (path,type,createTime,editTime,fileSize,md5,volume,fileId) values (?,?,?,?,?,?,?,?)");
const QString kUpdateFile =
    QStringLiteral("update main set createTime=?,editTime=?,fileSize=?,md5=?,volume=?,fileId=? where id=?");
const QString kUpdateDir = QStringLiteral("update main set createTime=?,editTime=?,volume=?,fileId=? where id=?");
const QString kSetIdentity = QStringLiteral("update main set volume=?,fileId=? where id=?");
const QString kMoveRow =
    QStringLiteral("update main set path=?,createTime=?,editTime=?,volume=?,fileId=? where id=?");
// Moves are few and belong together: all of them in one transaction.
constexpr int kMoveBatch = 1 << 30;
// The identities an older table gets on its next pass: every row once, in large transactions.
constexpr int kIdentityBatch = 10000;
const QString kDeleteRow = QStringLiteral("delete from main where id = ?");
const QString kFileType = QStringLiteral("file");
const QString kDirType = QStringLiteral("dir");

QString num(qint64 v)
{
    return QString::number(v);
}

// An identity as the integer column stores it: the same 64 bits, signed.
QString idNum(quint64 v)
{
    // Identities above the signed range turn negative and come back whole: 18446744073709551615 is
    // stored as -1, and the cast to quint64 in readRange restores it.
    return QString::number(qint64(v));
}

} // namespace

// Has no volume or fileId: a new table gets them from addIdentityColumns, just as an older one
// does.
QString snapshotTableStatement()
{
    return QStringLiteral("create table main(            id integer primary key autoincrement,            "
                          "path varchar(250),            type varchar(50),            createTime long default 0,"
                          "            editTime long default 0,            fileSize long default 0,            "
                          "md5 varchar(50)            )");
}

bool createSnapshotTable(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    // The create statement has no "if not exists" and would fail on a table already there, so the
    // table list is asked first.
    if (db.tables().contains(QStringLiteral("main")))
        return true;
    return execSql(snapshotTableStatement(), connectionName);
}

bool addIdentityColumns(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    const QSqlRecord columns = db.record(QStringLiteral("main"));
    // Each column is checked by itself, so a table that got volume before a failure gets just
    // fileId on the next call. The default 0 gives existing rows the value for an unknown
    // identity.
    for (const QString &column : {QStringLiteral("volume"), QStringLiteral("fileId")}) {
        if (!columns.contains(column)
            && !execSql(QStringLiteral("alter table main add column %1 integer default 0").arg(column), connectionName))
            return false;
    }
    return true;
}

bool readSnapshotRows(const QString &connectionName, const std::function<void(SnapshotEntry &&row)> &take)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from main")))
        return false;
    // The column positions are looked up once by name, which spares a name search for each value
    // of each row and leaves the code independent of the column order behind "select *".
    const QSqlRecord record = query.record();
    const int id = record.indexOf(QStringLiteral("id"));
    const int path = record.indexOf(QStringLiteral("path"));
    const int type = record.indexOf(QStringLiteral("type"));
    const int createTime = record.indexOf(QStringLiteral("createTime"));
    const int editTime = record.indexOf(QStringLiteral("editTime"));
    const int fileSize = record.indexOf(QStringLiteral("fileSize"));
    const int md5 = record.indexOf(QStringLiteral("md5"));
    while (query.next()) {
        SnapshotEntry e;
        e.id = query.value(id).toLongLong();
        e.path = query.value(path).toString();
        e.isFile = query.value(type).toString() == kFileType;
        e.createTime = query.value(createTime).toLongLong();
        e.editTime = query.value(editTime).toLongLong();
        e.fileSize = query.value(fileSize).toLongLong();
        e.md5 = query.value(md5).toString();
        take(std::move(e));
    }
    return true;
}

namespace {

const char kRangeRows[] =
    "select id,path,type,createTime,editTime,fileSize,md5,volume,fileId from main where id >= ? and id <= ?";
// A table no pass of this version has written yet has no identity columns: its rows read as unknown.
const char kRangeRowsOlder[] =
    "select id,path,type,createTime,editTime,fileSize,md5,0,0 from main where id >= ? and id <= ?";

// The view points into SQLite's own memory and holds only until the statement steps on or is
// finalized. The text is asked for before its length, since that call may convert the value and so
// change the byte count. NULL gives an empty view.
QByteArrayView textOf(sqlite3_stmt *stmt, int column)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return p ? QByteArrayView(p, sqlite3_column_bytes(stmt, column)) : QByteArrayView();
}

// Reads the rows of ids lo..hi on handle; false when the statement failed or a visit ended it.
bool readRange(sqlite3 *handle, qint64 lo, qint64 hi, int part, bool identities,
               const std::function<bool(int part, const SnapshotRowView &row)> &visit)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(handle, identities ? kRangeRows : kRangeRowsOlder, -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(stmt, 1, lo);
    sqlite3_bind_int64(stmt, 2, hi);
    int rc;
    bool going = true;
    while (going && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        SnapshotRowView row;
        row.id = sqlite3_column_int64(stmt, 0);
        row.path = textOf(stmt, 1);
        row.isFile = textOf(stmt, 2) == QByteArrayView("file");
        row.createTime = sqlite3_column_int64(stmt, 3);
        row.editTime = sqlite3_column_int64(stmt, 4);
        row.fileSize = sqlite3_column_int64(stmt, 5);
        row.md5 = textOf(stmt, 6);
        row.dev = quint64(sqlite3_column_int64(stmt, 7));
        row.ino = quint64(sqlite3_column_int64(stmt, 8));
        going = visit(part, row);
    }
    sqlite3_finalize(stmt);
    // A visit that returned false leaves rc at SQLITE_ROW, and a read error leaves an error code;
    // only a range read to its end counts as read.
    return going && rc == SQLITE_DONE;
}

// A connection of its own to the database file, for reading only.
sqlite3 *openReader(const QString &file)
{
    sqlite3 *handle = openKeyedHandle(file, false);
    // A lock held by another connection is waited for up to 5000 milliseconds before a read fails
    // as busy.
    if (handle)
        sqlite3_busy_timeout(handle, 5000);
    return handle;
}

} // namespace

int snapshotReadParts()
{
    // Half the threads of the machine, kept within 1 to 6: 1 thread gives 0 and so 1 part, 8 give
    // 4, and 16 give 8 and so 6.
    return qBound(1, QThread::idealThreadCount() / 2, 6);
}

namespace {

// streamSnapshotRows and streamSnapshotRowsWriting: with between, part 0 is read in runs and between
// runs on the calling thread after each.
bool streamRows(const QString &connectionName, int parts,
                const std::function<bool(int part, const SnapshotRowView &row)> &visit,
                const std::function<void(int part)> &ended, const std::function<void(bool last)> &between)
{
    // The count asked for is kept because parts is lowered below, while ended must still run for
    // every part the caller knows of.
    const int asked = parts;
    // Parts no rows were left for end at once, so that whoever waits for them is not kept waiting.
    int from = 0;
    const auto endRest = [&]() {
        if (ended)
            for (int p = from; p < asked; ++p)
                ended(p);
    };
    // The way out when no row is read, by failure or because the table is empty. With from still
    // 0, every part is reported as ended and between gets its last call, so a caller waiting for
    // either goes on.
    const auto alone = [&](bool read) {
        endRest();
        if (between)
            between(true);
        return read;
    };
    sqlite3 *own = connectionHandle(connectionName);
    if (!own)
        return alone(false);
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    // The ends of the id range come from the ends of the table's own order, without a count: each
    // aggregate alone is one step to an end of the row-id tree, both in one select a scan of the table.
    const QVariantMap ends = queryOne(
        QStringLiteral("select (select min(id) from main) as lo, (select max(id) from main) as hi"), connectionName);
    if (ends.isEmpty())
        return alone(false);
    // Both ends are NULL in a table without rows, which is a complete read of nothing and not a
    // failure.
    if (ends.value(QStringLiteral("lo")).isNull())
        return alone(true);
    const qint64 lo = ends.value(QStringLiteral("lo")).toLongLong();
    const qint64 hi = ends.value(QStringLiteral("hi")).toLongLong();
    // addIdentityColumns adds fileId last, so its presence means volume is there too. Without it
    // the older select gives 0 for both.
    const bool identities = db.record(QStringLiteral("main")).contains(QStringLiteral("fileId"));
    // A reader of its own costs the opening of a connection: small tables are read on fewer.
    constexpr qint64 kRowsPerPart = 4096;
    // Counts ids and not rows, so gaps left by deleted rows count too. Ids 1 to 4096 give 1 part
    // and 1 to 4097 give 2. With 6 asked, ids 1 to 10000 give 9999 / 4096 + 1 = 3, and parts 3 to
    // 5 end at once.
    parts = int(qBound<qint64>(1, qint64(parts), (hi - lo) / kRowsPerPart + 1));
    from = parts;
    endRest();
    // Rounded up so that the parts cover the whole range: ids 1 to 10000 in 3 parts give a span of
    // 3334, hence 1 to 3334, 3335 to 6668 and 6669 to 10000, the last one cut off at hi.
    const qint64 span = (hi - lo + 1 + parts - 1) / parts;
    // One char per part, not vector<bool>: that packs flags into shared words, and the threads
    // setting neighbouring flags at once would race.
    std::vector<char> ok(size_t(parts), 0);
    // Without a handle the part keeps its 0 and the whole read comes out false, but ended still
    // runs, so nobody waits for a part that could not be opened.
    const auto readPart = [&](int p, sqlite3 *handle) {
        if (handle)
            ok[size_t(p)] = readRange(handle, lo + p * span, qMin(hi, lo + (p + 1) * span - 1), p, identities, visit);
        if (ended)
            ended(p);
    };
    std::vector<std::thread> readers;
    for (int p = 1; p < parts; ++p) {
        // The thread works on the locals of this function by reference, so it must be joined
        // before the function returns. From here on visit and ended may run on several threads at
        // once.
        readers.emplace_back([&, p]() {
            sqlite3 *handle = openReader(db.databaseName());
            readPart(p, handle);
            sqlite3_close_v2(handle);
        });
    }
    if (between) {
        // Runs small enough that their pages are all still in the connection's cache when between
        // writes to their rows: each page is read and decrypted once.
        constexpr qint64 kRun = 1000;
        const qint64 last = qMin(hi, lo + span - 1);
        bool going = true;
        // With ids 1 to 2500 in part 0 the runs are 1 to 1000, 1001 to 2000 and 2001 to 2500;
        // between(false) follows the first two and between(true) the last. A run that fails or is
        // ended by its visit skips between(false), but between(true) still comes.
        for (qint64 at = lo; going && at <= last; at += kRun) {
            going = readRange(own, at, qMin(last, at + kRun - 1), 0, identities, visit);
            if (going && at + kRun <= last)
                between(false);
        }
        ok[0] = going;
        if (ended)
            ended(0);
        between(true);
    } else {
        readPart(0, own);
    }
    for (std::thread &t : readers)
        t.join();
    return std::all_of(ok.cbegin(), ok.cend(), [](char v) { return v != 0; });
}

} // namespace

bool streamSnapshotRows(const QString &connectionName, int parts,
                        const std::function<bool(int part, const SnapshotRowView &row)> &visit)
{
    return streamRows(connectionName, parts, visit, nullptr, nullptr);
}

bool streamSnapshotRowsWriting(const QString &connectionName, int parts,
                               const std::function<bool(int part, const SnapshotRowView &row)> &visit,
                               const std::function<void(int part)> &ended, const std::function<void(bool last)> &between)
{
    return streamRows(connectionName, parts, visit, ended, between);
}

bool snapshotHasFileRows(const QString &connectionName)
{
    // Walking the ids downwards with a limit of 1 stops at the newest file row; a table of
    // directories alone is searched to its start.
    return !queryOne(QStringLiteral("select id from main where type = 'file' order by id desc limit 1"), connectionName)
                .isEmpty();
}

bool snapshotLacksDigests(const QString &connectionName)
{
    const QVariantMap row = queryOne(QStringLiteral("select * from main where type = 'file'"), connectionName);
    // NULL and '' both turn into an empty text, so either counts as lacking. Without a file row
    // the answer is false.
    return !row.isEmpty() && row.value(QStringLiteral("md5")).toString().isEmpty();
}

bool clearSnapshot(const QString &connectionName)
{
    const bool emptied = execSql(QStringLiteral("delete from main"), connectionName);
    // For an autoincrement table SQLite keeps the highest id used in sqlite_sequence, which
    // deleting the rows leaves as it was. The reset runs even when the delete failed; the result
    // is true only when both worked.
    return execSql(QStringLiteral("update sqlite_sequence set seq = 0 where name = 'main'"), connectionName) && emptied;
}

bool clearSnapshotDigests(const QString &connectionName)
{
    return execSql(QStringLiteral("update main set md5 = ''"), connectionName);
}

SnapshotDigestStore::SnapshotDigestStore(const QString &connectionName, int rowsAtOnce)
    : handle(connectionHandle(connectionName)), checkpoints(connectionName), rowsAtOnce(qMax(1, rowsAtOnce))
{
    // A connection that is not open gives a null handle; ok is then false from the start and each
    // store returns false without touching SQLite.
    ok = handle && sqlite3_prepare_v2(handle, "update main set md5 = ? where id = ?", -1, &update, nullptr) == SQLITE_OK;
}

SnapshotDigestStore::~SnapshotDigestStore()
{
    // The last rows must be committed while the statement and the checkpoints member still exist,
    // as members go only after this body. The handle belongs to the connection and stays open.
    commit();
    sqlite3_finalize(update);
}

bool SnapshotDigestStore::store(qint64 id, QByteArrayView digest)
{
    if (!ok)
        return false;
    // The first row after a commit opens the transaction. With rowsAtOnce 3, rows 1 to 3 share
    // one: begun at row 1, committed at row 3.
    if (pending == 0 && sqlite3_exec(handle, "begin", nullptr, nullptr, nullptr) != SQLITE_OK)
        return ok = false;
    // Counted before the row is written, so that commit also ends the transaction when this very
    // row fails.
    ++pending;
    const QByteArray hex = digest.toByteArray().toHex();
    // SQLITE_STATIC makes SQLite use the bytes of hex without a copy, so hex must live until the
    // step is done. A later call binds both values anew before it steps.
    ok = sqlite3_bind_text(update, 1, hex.constData(), int(hex.size()), SQLITE_STATIC) == SQLITE_OK
        && sqlite3_bind_int64(update, 2, id) == SQLITE_OK && sqlite3_step(update) == SQLITE_DONE;
    sqlite3_reset(update);
    // Each digest stands alone: a failed row does not undo the ones before it.
    if (!ok || pending >= rowsAtOnce)
        return commit() && ok;
    return true;
}

bool SnapshotDigestStore::commit()
{
    if (pending == 0)
        return ok;
    // Set to 0 before the outcome is known: the transaction ends either way, by commit or by
    // rollback, and must not be ended twice.
    pending = 0;
    if (sqlite3_exec(handle, "commit", nullptr, nullptr, nullptr) == SQLITE_OK)
        return ok;
    // A failed commit can leave the transaction open on the connection, which others use too. The
    // rollback drops its rows, and ok stays false for good.
    sqlite3_exec(handle, "rollback", nullptr, nullptr, nullptr);
    return ok = false;
}

void SnapshotStatements::queue(const QString &sql, const QStringList &row, int threshold)
{
    // Remembers each statement once, in the order of first use, for flush to go through.
    if (!used.contains(sql))
        used.append(sql);
    if (threshold > 0)
        writer.queueRow(sql, row, threshold);
    else
        writer.queueRow(sql, row);
}

void SnapshotStatements::insertDir(const QString &path, qint64 createTime, qint64 editTime, quint64 dev, quint64 ino)
{
    queue(kInsertDir, {path, kDirType, num(createTime), num(editTime), idNum(dev), idNum(ino)});
}

void SnapshotStatements::insertFile(const QString &path, qint64 createTime, qint64 editTime, qint64 fileSize,
                                    const QString &md5, quint64 dev, quint64 ino)
{
    queue(kInsertFile, {path, kFileType, num(createTime), num(editTime), num(fileSize), md5, idNum(dev), idNum(ino)});
}

void SnapshotStatements::updateFile(qint64 id, qint64 createTime, qint64 editTime, qint64 fileSize, const QString &md5,
                                    quint64 dev, quint64 ino)
{
    queue(kUpdateFile, {num(createTime), num(editTime), num(fileSize), md5, idNum(dev), idNum(ino), num(id)});
}

void SnapshotStatements::updateDir(qint64 id, qint64 createTime, qint64 editTime, quint64 dev, quint64 ino)
{
    queue(kUpdateDir, {num(createTime), num(editTime), idNum(dev), idNum(ino), num(id)});
}

void SnapshotStatements::setIdentity(qint64 id, quint64 dev, quint64 ino)
{
    // Uses its own large threshold, as one pass may set the identity of every row of an older
    // table.
    queue(kSetIdentity, {idNum(dev), idNum(ino), num(id)}, kIdentityBatch);
}

void SnapshotStatements::moveRow(qint64 id, const QString &path, qint64 createTime, qint64 editTime, quint64 dev,
                                 quint64 ino)
{
    queue(kMoveRow, {path, num(createTime), num(editTime), idNum(dev), idNum(ino), num(id)}, kMoveBatch);
}

void SnapshotStatements::deleteRow(qint64 id)
{
    queue(kDeleteRow, {num(id)});
}

void SnapshotStatements::flush()
{
    // Rows go out by statement and not in the order of the calls: an insert, a delete and another
    // insert still queued run as both inserts and then the delete. Callers must not rely on the
    // order between different statements.
    for (const QString &sql : std::as_const(used))
        writer.flushRows(sql);
    used.clear();
}
