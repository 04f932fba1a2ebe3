#include "engine/Snapshot.h"

#include "engine/Comparison.h"
#include "engine/Digest.h"
#include "engine/PassLog.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>

namespace {

// Info mode stores an empty digest, not NULL.
const QString kNoDigest = QStringLiteral("");

constexpr quint8 kNotRead = entryflag::Unreadable | entryflag::ForeignLink;

// The digests of a filling go in transactions of this many rows: in transactions of 20 their writing
// took longer than reading the files, every page of the snapshot being encrypted and written again
// for each few rows; in transactions of 10,000 the changed pages outgrew the connection's page cache
// and were written out mid-transaction, pushing out the pages of the rows read next.
constexpr int kDigestsAtOnce = 1000;

QString hexOf(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

} // namespace

SnapshotWriter::SnapshotWriter(const QString &connectionName, int batchSize)
    : BatchWriter(connectionName, batchSize), statements(*this)
{
}

bool SnapshotWriter::buildFirstSnapshot(const SourceTree &source, bool md5Mode, const std::atomic<bool> &stop,
                                        PassLog *pass)
{
    // What an earlier first pass left behind (it ended before its time was stored) would double every row.
    clearSnapshot(connection());
    for (const qint32 i : source.dirs()) {
        const TreeEntry &e = source.entry(i);
        if (stop)
            break;
        if (!(e.flags & entryflag::ForeignLink))
            statements.insertDir(source.path(i), e.stamp.createTime, e.stamp.editTime, e.dev, e.ino);
    }
    statements.flush();
    const auto insert = [&](qint32 i, const QString &digest) {
        const TreeEntry &e = source.entry(i);
        statements.insertFile(source.path(i), e.stamp.createTime, e.stamp.editTime, e.stamp.fileSize, digest, e.dev,
                              e.ino);
    };
    // Digests are read on all cores and kept by entry; the rows go in on this thread, in walk order.
    std::vector<std::array<char, 16>> digests(md5Mode ? size_t(source.entryCount()) : 0);
    if (md5Mode) {
        if (pass) {
            qint64 files = 0;
            qint64 bytes = 0;
            for (const qint32 i : source.files()) {
                if (!(source.entry(i).flags & kNotRead)) {
                    ++files;
                    bytes += source.entry(i).size;
                }
            }
            pass->beginPhase(Phase::Digests, files, bytes);
        }
        DigestPool pool(stop, [&](const DigestPool::Job &job, const QByteArray &digest) {
            std::copy_n(digest.constData(), 16, digests[size_t(job.entry)].begin());
            if (pass)
                pass->step(fs::decodeName(job.path), source.entry(job.entry).size);
        });
        const QByteArray prefix = source.rootBytes() + '/';
        for (const qint32 i : source.files()) {
            if (stop)
                break;
            if (!(source.entry(i).flags & kNotRead))
                pool.add({prefix + source.relativePath(i), i, 0, 0, 0, QByteArray()});
        }
        pool.finish();
    }
    for (const qint32 i : source.files()) {
        if (stop)
            break;
        if (source.entry(i).flags & kNotRead)
            continue;
        insert(i, md5Mode ? hexOf(QByteArray::fromRawData(digests[size_t(i)].data(), 16)) : kNoDigest);
    }
    statements.flush();
    if (!stop)
        return false;
    clearSnapshot(connection());
    return true;
}

bool SnapshotWriter::fillMd5(const SourceTree &source, const std::atomic<bool> &stop, PassLog *pass,
                             SnapshotComparison *alongside)
{
    // Only a row that still matches the file gets its digest, and only a digest of the content the
    // walk's status stands for: a file changed since the last pass or while it was read keeps an
    // empty one, so the comparison takes it for changed and it is copied. Rows are updated by id:
    // the table has no index on path.
    const QByteArray prefix = source.rootBytes() + '/';
    const WalkDigests *digests = source.digests();
    // The matching rows of each part (row id, entry), written in row order as they come: those of
    // part 0 run by run while their pages are in the connection's cache, the others' after them.
    struct Part {
        std::vector<std::pair<qint64, qint32>> rows;
        size_t written = 0;
        bool ended = false;
    };
    const int parts = snapshotReadParts();
    std::vector<Part> found(static_cast<size_t>(parts));
    std::mutex lock;
    std::condition_variable arrived;
    // The totals grow as the rows come.
    if (pass)
        pass->beginPhase(Phase::Digests);
    const auto visit = [&](int part, const SnapshotRowView &row) {
        if (stop || (alongside && !alongside->take(part, row)))
            return false;
        if (!row.isFile || row.path.size() <= prefix.size() || !row.path.startsWith(prefix))
            return true;
        const qint32 at = source.find(row.path.sliced(prefix.size()));
        if (at < 0)
            return true;
        const TreeEntry &e = source.entry(at);
        if (e.isDir || (e.flags & kNotRead) || row.createTime != e.stamp.createTime
            || row.editTime != e.stamp.editTime || row.fileSize != e.stamp.fileSize)
            return true;
        if (pass)
            pass->expect(1, e.size);
        {
            std::lock_guard<std::mutex> locker(lock);
            found[size_t(part)].rows.emplace_back(row.id, at);
        }
        arrived.notify_one();
        return true;
    };
    const auto ended = [&](int part) {
        {
            std::lock_guard<std::mutex> locker(lock);
            found[size_t(part)].ended = true;
        }
        arrived.notify_one();
    };
    SnapshotDigestStore store(connection(), kDigestsAtOnce);
    // Rows whose files are still being read wait here, in row order, while the rows after them go on.
    std::vector<std::pair<qint64, qint32>> later;
    const auto write = [&](qint64 id, qint32 at) {
        if (digests && digests->state(at) == WalkDigests::State::Read && !store.store(id, digests->digest(at)))
            setFailed();
        // The read is done: a current item would only flash by.
        if (pass)
            pass->step(QString(), source.entry(at).size);
    };
    const auto ready = [&](qint32 at) { return !digests || digests->state(at) != WalkDigests::State::Pending; };
    // The rows waiting in later whose files are read by now, or (all) every one of them.
    const auto writeLater = [&](bool all) {
        size_t kept = 0;
        for (const auto &[id, at] : later) {
            if (stop)
                break;
            if (all && digests)
                digests->waitFor(at);
            if (ready(at))
                write(id, at);
            else
                later[kept++] = {id, at};
        }
        later.resize(stop ? 0 : kept);
    };
    // The rows of part found so far, or (all) every row of it once its read ended.
    const auto writePart = [&](Part &part, bool all) {
        while (!stop) {
            std::pair<qint64, qint32> next;
            {
                std::unique_lock<std::mutex> locker(lock);
                if (all)
                    arrived.wait(locker, [&]() { return part.rows.size() > part.written || part.ended; });
                if (part.rows.size() <= part.written)
                    return;
                next = part.rows[part.written++];
            }
            if (ready(next.second))
                write(next.first, next.second);
            else
                later.push_back(next);
        }
    };
    const auto between = [&](bool last) {
        writeLater(false);
        writePart(found.front(), last);
        if (last) {
            for (size_t p = 1; p < found.size(); ++p)
                writePart(found[p], true);
            writeLater(true);
            if (!store.commit())
                setFailed();
        }
    };
    if (!streamSnapshotRowsWriting(connection(), parts, visit, ended, between) && alongside)
        alongside->rowsLost();
    if (digests)
        digests->finish();
    if (!stop)
        return false;
    clearSnapshotDigests(connection());
    return true;
}

void SnapshotWriter::writeDeletedRows(const std::vector<qint64> &ids)
{
    for (const qint64 id : ids)
        statements.deleteRow(id);
    statements.flush();
}

void SnapshotWriter::writeCopiedRows(const ChangeSets &changes, const SourceTree &source, bool md5Mode,
                                     const CopyLog &log)
{
    const auto digestOf = [&](qint32 i) { return md5Mode ? log.digests.value(i) : kNoDigest; };
    for (const qint32 i : changes.newFiles) {
        if (!log.hasLanded(i))
            continue;
        const TreeEntry &e = source.entry(i);
        const FileStamp &s = e.stamp;
        statements.insertFile(source.path(i), s.createTime, s.editTime, s.fileSize, digestOf(i), e.dev, e.ino);
    }
    statements.flush();
    for (const ChangedEntry &c : changes.changedFiles) {
        if (!log.hasLanded(c.entry))
            continue;
        const TreeEntry &e = source.entry(c.entry);
        const FileStamp &s = e.stamp;
        statements.updateFile(c.rowId, s.createTime, s.editTime, s.fileSize, digestOf(c.entry), e.dev, e.ino);
    }
    statements.flush();
    for (const qint32 i : changes.newDirs) {
        const TreeEntry &e = source.entry(i);
        statements.insertDir(source.path(i), e.stamp.createTime, e.stamp.editTime, e.dev, e.ino);
    }
    statements.flush();
    for (const ChangedEntry &c : changes.changedDirs) {
        const TreeEntry &e = source.entry(c.entry);
        statements.updateDir(c.rowId, e.stamp.createTime, e.stamp.editTime, e.dev, e.ino);
    }
    statements.flush();
    for (const ChangedEntry &c : changes.identityRows) {
        const TreeEntry &e = source.entry(c.entry);
        statements.setIdentity(c.rowId, e.dev, e.ino);
    }
    statements.flush();
}

void SnapshotWriter::writeMovedRows(const std::vector<ChangedEntry> &moved, const SourceTree &source)
{
    for (const ChangedEntry &c : moved) {
        const TreeEntry &e = source.entry(c.entry);
        statements.moveRow(c.rowId, source.path(c.entry), e.stamp.createTime, e.stamp.editTime, e.dev, e.ino);
    }
    statements.flush();
}

void SnapshotWriter::dropUncopiedRows(const SourceTree &source, const CopyLog &log)
{
    const QByteArray prefix = source.rootBytes() + '/';
    std::vector<qint64> ids;
    streamSnapshotRows(connection(), 1, [&](int, const SnapshotRowView &row) {
        if (!row.isFile || row.path.size() <= prefix.size() || !row.path.startsWith(prefix))
            return true;
        const qint32 at = source.find(row.path.sliced(prefix.size()));
        if (at >= 0 && !source.entry(at).isDir && !log.hasLanded(at))
            ids.push_back(row.id);
        return true;
    });
    writeDeletedRows(ids);
}
