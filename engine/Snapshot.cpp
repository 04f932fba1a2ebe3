#include "engine/Snapshot.h"

#include "common/Sql.h"
#include "store/Database.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr qint64 kDigestPiece = qint64(1) << 20;

const QString kInsertDir = QStringLiteral("insert into main (path,type,createTime,editTime) values (?,?,?,?)");
const QString kInsertFile =
    QStringLiteral("insert into main (path,type,createTime,editTime,fileSize,md5) values (?,?,?,?,?,?)");
// The table has no index on path: a row is updated by the id read with it.
const QString kUpdateFile = QStringLiteral("update main set createTime=?,editTime=?,fileSize=?,md5=? where id=?");
const QString kUpdateDir = QStringLiteral("update main set createTime=?,editTime=? where id=?");
const QString kFileType = QStringLiteral("file");
const QString kDirType = QStringLiteral("dir");
const QString kDeleteRow = QStringLiteral("delete from main where id = ?");

// Info mode stores an empty digest, not NULL.
const QString kNoDigest = QStringLiteral("");

QString num(qint64 v)
{
    return QString::number(v);
}

QStringList fileRow(const QString &path, const FileStamp &s, const QString &digest)
{
    return {path, kFileType, num(s.createTime), num(s.editTime), num(s.fileSize), digest};
}

QStringList dirRow(const QString &path, const FileStamp &s)
{
    return {path, kDirType, num(s.createTime), num(s.editTime)};
}

} // namespace

bool createSnapshotTable(const QString &connectionName)
{
    return execSql(QStringLiteral("create table if not exists main(id integer primary key autoincrement, path varchar(250), "
                                  "type varchar(50), createTime long default 0, editTime long default 0, "
                                  "fileSize long default 0, md5 varchar(50))"),
                   connectionName);
}

QByteArray fileDigest(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // One buffer per thread for all the files it digests.
        thread_local QByteArray buffer(int(kDigestPiece), Qt::Uninitialized);
        qint64 n;
        while ((n = file.read(buffer.data(), buffer.size())) > 0)
            hash.addData(QByteArrayView(buffer.constData(), n));
        // A read error half-way gives a digest of no file's content, so the file counts as changed.
    }
    return hash.result();
}

QString fileMd5(const QString &path)
{
    return QString::fromLatin1(fileDigest(path).toHex());
}

namespace {

bool executeBatch(QSqlDatabase &db, QSqlQuery &query, const QList<QStringList> &rows)
{
    for (int column = 0; column < rows.first().size(); ++column) {
        QVariantList values;
        values.reserve(rows.size());
        for (const QStringList &row : rows)
            values.append(row.value(column));
        query.bindValue(column, values);
    }
    db.transaction();
    const bool ok = query.execBatch();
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

QList<SnapshotEntry> loadSnapshotRows(const QString &connectionName, const SourceListing &walk)
{
    QList<SnapshotEntry> rows;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return rows;
    // A pass holds one entry per row: a list grown by appending would keep up to twice the room.
    rows.reserve(queryOne(QStringLiteral("select count(*) as n from main"), connectionName)
                     .value(QStringLiteral("n")).toLongLong());
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from main")))
        return rows;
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
        const QStringList &walked = e.isFile ? walk.files : walk.dirs;
        const int at = (e.isFile ? walk.fileIndex : walk.dirIndex).value(e.path, -1);
        if (at >= 0)
            e.path = walked.at(at);
        e.createTime = query.value(createTime).toLongLong();
        e.editTime = query.value(editTime).toLongLong();
        e.fileSize = query.value(fileSize).toLongLong();
        e.md5 = query.value(md5).toString();
        rows.append(std::move(e));
    }
    return rows;
}

QHash<QString, QList<qint64>> rowIdsOf(const QList<SnapshotEntry> &rows, const QStringList &paths, bool files)
{
    QHash<QString, QList<qint64>> ids;
    if (paths.isEmpty())
        return ids;
    for (const QString &p : paths)
        ids.insert(p, {});
    for (const SnapshotEntry &row : rows) {
        if (row.isFile != files)
            continue;
        const auto it = ids.find(row.path);
        if (it != ids.end())
            it->append(row.id);
    }
    return ids;
}

SnapshotWriter::SnapshotWriter(const QString &connectionName, int batchSize)
    : connectionName(connectionName), batchSize(batchSize)
{
}

bool SnapshotWriter::execute(const QString &sql, const QList<QStringList> &rows)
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

void SnapshotWriter::queueRow(const QString &sql, const QStringList &row, int threshold)
{
    for (int i = 0; i < pendingBatches.size(); ++i) {
        PendingBatch &batch = pendingBatches[i];
        if (batch.sql != sql)
            continue;
        if (batch.rows.size() < threshold && !row.isEmpty())
            batch.rows.append(row);
        if (batch.rows.size() >= threshold) {
            execute(sql, batch.rows);
            batch.rows.clear();
        }
        if (threshold == 0)
            pendingBatches.removeAt(i);
        return;
    }
    if (!row.isEmpty())
        pendingBatches.append({sql, {row}});
}

void SnapshotWriter::flushRows(const QString &sql)
{
    queueRow(sql, {}, 0);
}

bool SnapshotWriter::buildFirstSnapshot(const SourceListing &source, bool md5Mode, const std::atomic<bool> &stop)
{
    // What an earlier first pass left behind (it ended before its time was stored) would double every row.
    execSql(QStringLiteral("delete from main"), connectionName);
    execSql(QStringLiteral("update sqlite_sequence set seq = 0 where name = 'main'"), connectionName);
    for (int i = 0; i < source.dirs.size(); ++i) {
        if (!stop)
            queueRow(kInsertDir, dirRow(source.dirs.at(i), source.dirStamps.at(i)), batchSize);
    }
    flushRows(kInsertDir);
    for (int i = 0; i < source.files.size(); ++i) {
        if (stop)
            continue;
        const QString &path = source.files.at(i);
        queueRow(kInsertFile, fileRow(path, source.fileStamps.at(i), md5Mode ? fileMd5(path) : kNoDigest), batchSize);
    }
    flushRows(kInsertFile);
    if (!stop)
        return false;
    execSql(QStringLiteral("delete from main"), connectionName);
    execSql(QStringLiteral("update sqlite_sequence set seq = 0 where name = 'main'"), connectionName);
    return true;
}

bool SnapshotWriter::fillMd5(const SourceListing &source, const std::atomic<bool> &stop)
{
    // Only a row that still matches the file gets its digest: a file changed since the last pass
    // keeps an empty one, so the comparison takes it for changed and it is copied. Rows are found by
    // path here and updated by id: the table has no index on path, and an update by path would read
    // the whole table for every file.
    const QList<SnapshotEntry> rows = loadSnapshotRows(connectionName, source);
    QHash<QString, QList<int>> rowsOfPath;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).isFile)
            rowsOfPath[rows.at(r).path].append(r);
    }
    const QString sql = QStringLiteral("update main set md5 = ? where id = ?");
    for (int i = 0; i < source.files.size() && !stop; ++i) {
        const QString &path = source.files.at(i);
        const FileStamp &s = source.fileStamps.at(i);
        QString digest;
        for (const int r : rowsOfPath.value(path)) {
            const SnapshotEntry &row = rows.at(r);
            if (row.createTime != s.createTime || row.editTime != s.editTime || row.fileSize != s.fileSize)
                continue;
            if (digest.isNull())
                digest = fileMd5(path);
            queueRow(sql, {digest, num(row.id)}, batchSize);
        }
    }
    flushRows(sql);
    if (!stop)
        return false;
    execSql(QStringLiteral("update main set md5 = ''"), connectionName);
    return true;
}

void SnapshotWriter::writeDeletedRows(const QList<SnapshotEntry> &rows)
{
    for (const SnapshotEntry &row : rows)
        queueRow(kDeleteRow, {num(row.id)}, batchSize);
    flushRows(kDeleteRow);
}

void SnapshotWriter::writeCopiedRows(const PassResult &changes, const ChangedRowIds &ids,
                                     const SourceListing &source, bool md5Mode, const CopyLog &log)
{
    const auto digestOf = [&](const QString &path) { return md5Mode ? log.landed.value(path) : kNoDigest; };
    for (const QString &path : changes.newFiles) {
        if (log.landed.contains(path))
            queueRow(kInsertFile, fileRow(path, source.fileStamps.at(source.fileIndex.value(path)), digestOf(path)),
                     batchSize);
    }
    flushRows(kInsertFile);
    for (const QString &path : changes.changedFiles) {
        if (!log.landed.contains(path))
            continue;
        const FileStamp &s = source.fileStamps.at(source.fileIndex.value(path));
        for (const qint64 id : ids.files.value(path))
            queueRow(kUpdateFile, {num(s.createTime), num(s.editTime), num(s.fileSize), digestOf(path), num(id)},
                     batchSize);
    }
    flushRows(kUpdateFile);
    for (const QString &path : changes.newDirs)
        queueRow(kInsertDir, dirRow(path, source.dirStamps.at(source.dirIndex.value(path))), batchSize);
    flushRows(kInsertDir);
    for (const QString &path : changes.changedDirs) {
        const FileStamp &s = source.dirStamps.at(source.dirIndex.value(path));
        for (const qint64 id : ids.dirs.value(path))
            queueRow(kUpdateDir, {num(s.createTime), num(s.editTime), num(id)}, batchSize);
    }
    flushRows(kUpdateDir);
}

void SnapshotWriter::dropFileRows(const QSet<QString> &paths)
{
    if (paths.isEmpty())
        return;
    const QList<QVariantMap> rows =
        queryAll(QStringLiteral("select id, path from main where type = 'file'"), connectionName);
    for (const QVariantMap &row : rows) {
        if (paths.contains(row.value(QStringLiteral("path")).toString()))
            queueRow(kDeleteRow, {row.value(QStringLiteral("id")).toString()}, batchSize);
    }
    flushRows(kDeleteRow);
}
