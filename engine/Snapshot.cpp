#include "engine/Snapshot.h"

#include "engine/Digest.h"
#include "engine/PassLog.h"

namespace {

// Info mode stores an empty digest, not NULL.
const QString kNoDigest = QStringLiteral("");

} // namespace

QList<SnapshotEntry> loadSnapshotRows(const QString &connectionName, const SourceListing &walk, bool *read)
{
    QList<SnapshotEntry> rows;
    // A pass holds one entry per row: a list grown by appending would keep up to twice the room.
    rows.reserve(qMax<qint64>(0, snapshotRowCount(connectionName)));
    const bool complete = readSnapshotRows(connectionName, [&](SnapshotEntry &&e) {
        const QStringList &walked = e.isFile ? walk.files : walk.dirs;
        const int at = (e.isFile ? walk.fileIndex : walk.dirIndex).value(e.path, -1);
        if (at >= 0)
            e.path = walked.at(at);
        rows.append(std::move(e));
    });
    if (read)
        *read = complete;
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
    : BatchWriter(connectionName, batchSize), statements(*this)
{
}

namespace {

// The files of a listing and their bytes, as the walk measured them: the totals of its digests.
void beginDigests(PassLog *pass, const SourceListing &source)
{
    if (!pass)
        return;
    qint64 bytes = 0;
    for (const FileStamp &s : source.fileStamps)
        bytes += quint32(s.fileSize);
    pass->beginPhase(Phase::Digests, source.files.size(), bytes);
}

} // namespace

bool SnapshotWriter::buildFirstSnapshot(const SourceListing &source, bool md5Mode, const std::atomic<bool> &stop,
                                        PassLog *pass)
{
    // What an earlier first pass left behind (it ended before its time was stored) would double every row.
    clearSnapshot(connection());
    for (int i = 0; i < source.dirs.size(); ++i) {
        const FileStamp &s = source.dirStamps.at(i);
        if (!stop)
            statements.insertDir(source.dirs.at(i), s.createTime, s.editTime);
    }
    statements.flush();
    if (md5Mode)
        beginDigests(pass, source);
    for (int i = 0; i < source.files.size(); ++i) {
        if (stop)
            continue;
        const QString &path = source.files.at(i);
        const FileStamp &s = source.fileStamps.at(i);
        statements.insertFile(path, s.createTime, s.editTime, s.fileSize, md5Mode ? fileMd5(path) : kNoDigest);
        if (md5Mode && pass)
            pass->step(path, quint32(s.fileSize));
    }
    statements.flush();
    if (!stop)
        return false;
    clearSnapshot(connection());
    return true;
}

bool SnapshotWriter::fillMd5(const SourceListing &source, const std::atomic<bool> &stop, PassLog *pass)
{
    // Only a row that still matches the file gets its digest: a file changed since the last pass
    // keeps an empty one, so the comparison takes it for changed and it is copied. Rows are found by
    // path here and updated by id: the table has no index on path, and an update by path would read
    // the whole table for every file.
    const QList<SnapshotEntry> rows = loadSnapshotRows(connection(), source);
    QHash<QString, QList<int>> rowsOfPath;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).isFile)
            rowsOfPath[rows.at(r).path].append(r);
    }
    beginDigests(pass, source);
    for (int i = 0; i < source.files.size() && !stop; ++i) {
        const QString &path = source.files.at(i);
        const FileStamp &s = source.fileStamps.at(i);
        if (pass)
            pass->step(path, quint32(s.fileSize));
        QString digest;
        for (const int r : rowsOfPath.value(path)) {
            const SnapshotEntry &row = rows.at(r);
            if (row.createTime != s.createTime || row.editTime != s.editTime || row.fileSize != s.fileSize)
                continue;
            if (digest.isNull())
                digest = fileMd5(path);
            statements.setDigest(row.id, digest);
        }
    }
    statements.flush();
    if (!stop)
        return false;
    clearSnapshotDigests(connection());
    return true;
}

void SnapshotWriter::writeDeletedRows(const QList<SnapshotEntry> &rows)
{
    for (const SnapshotEntry &row : rows)
        statements.deleteRow(row.id);
    statements.flush();
}

void SnapshotWriter::writeCopiedRows(const ChangeSets &changes, const ChangedRowIds &ids,
                                     const SourceListing &source, bool md5Mode, const CopyLog &log)
{
    const auto digestOf = [&](const QString &path) { return md5Mode ? log.landed.value(path) : kNoDigest; };
    for (const QString &path : changes.newFiles) {
        if (!log.landed.contains(path))
            continue;
        const FileStamp &s = source.fileStamps.at(source.fileIndex.value(path));
        statements.insertFile(path, s.createTime, s.editTime, s.fileSize, digestOf(path));
    }
    statements.flush();
    for (const QString &path : changes.changedFiles) {
        if (!log.landed.contains(path))
            continue;
        const FileStamp &s = source.fileStamps.at(source.fileIndex.value(path));
        for (const qint64 id : ids.files.value(path))
            statements.updateFile(id, s.createTime, s.editTime, s.fileSize, digestOf(path));
    }
    statements.flush();
    for (const QString &path : changes.newDirs) {
        const FileStamp &s = source.dirStamps.at(source.dirIndex.value(path));
        statements.insertDir(path, s.createTime, s.editTime);
    }
    statements.flush();
    for (const QString &path : changes.changedDirs) {
        const FileStamp &s = source.dirStamps.at(source.dirIndex.value(path));
        for (const qint64 id : ids.dirs.value(path))
            statements.updateDir(id, s.createTime, s.editTime);
    }
    statements.flush();
}

void SnapshotWriter::dropFileRows(const QSet<QString> &paths)
{
    if (paths.isEmpty())
        return;
    for (const auto &[id, path] : snapshotFileRows(connection())) {
        if (paths.contains(path))
            statements.deleteRow(id);
    }
    statements.flush();
}
