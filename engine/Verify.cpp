#include "engine/Verify.h"

#include "common/Md5.h"
#include "common/Time.h"
#include "engine/CopyFolders.h"
#include "engine/Copying.h"
#include "engine/FileStamp.h"
#include "engine/JobPool.h"
#include "engine/RemoteRoots.h"
#include "engine/Roots.h"
#include "platform/FileSystem.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/VerifyTable.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// More threads than this only queue up on the disk.
constexpr int kMaxThreads = 16;
// Folders read from the snapshot and waiting for their files to be read back: the rows are read
// ahead of the files by at most this much.
constexpr size_t kMaxQueuedFolders = 1024;

// A file the snapshot says the copy holds.
struct KeptFile {
    QByteArray rel; // below the roots, in the file system's bytes
    FileStamp stamp;
    QByteArray md5; // hex, empty where the task compares by file information
};

// Which share of shares a path falls in: the same for the same path in every verify (FNV-1a).
int shareOf(QByteArrayView rel, int shares)
{
    quint64 h = 14695981039346656037ull;
    for (char c : rel) {
        h ^= quint8(c);
        h *= 1099511628211ull;
    }
    return int(h % quint64(shares));
}

QByteArrayView folderIn(QByteArrayView rel)
{
    return rel.first(qMax<qsizetype>(rel.lastIndexOf('/'), 0));
}

QByteArray folderOf(const QByteArray &rel)
{
    return folderIn(rel).toByteArray();
}

QByteArray nameOf(const QByteArray &rel)
{
    return rel.mid(rel.lastIndexOf('/') + 1);
}

bool sameStamp(const FileStamp &a, const FileStamp &b)
{
    return a.createTime == b.createTime && a.editTime == b.editTime && a.fileSize == b.fileSize;
}

// The file name in folder, opened for reading, never through a link, with its status (type None
// when it is not open).
fs::File openIn(const fs::Dir &folder, const QByteArray &name, fs::Status &st)
{
    fs::File file = folder.isOpen() ? fs::openFileAt(folder, name, fs::Follow::Never) : fs::File();
    if (!fs::statOf(file, st))
        st = fs::Status();
    return file;
}

// The file rel below root, as openIn opens it.
fs::File openBelow(const fs::Dir &root, const QByteArray &rel, fs::Status &st)
{
    return openIn(fs::openFolderBelow(root, folderOf(rel)), nameOf(rel), st);
}

QByteArray md5Of(const fs::File &file, const std::atomic<bool> &stop, bool &read)
{
    Md5 digest;
    read = fs::digestFile(file, digest, &stop);
    return digest.result().toHex();
}

// What reading one file back found.
enum class Verdict {
    Good,
    Unknown,       // the source changed since the last pass, or something could not be opened: the next pass has it
    Damaged,       // the copy is not what the unchanged source is: copied again
    SourceChanged, // the source's bytes changed while its size and times stayed
};

class Verifier
{
public:
    Verifier(const VerifyRequest &request, const std::atomic<bool> &stop, PassLog &log)
        : task(request.task), stop(stop), log(log), remote(request.task.setting.remote)
    {
    }

    VerifyOutcome run(int percent)
    {
        VerifyOutcome out;
        if (!isUsableRoot(task.targetPath) || !isUsableCopyRoot(task.savePath)) {
            log.failPass(Reason::NotAbsolute, isUsableRoot(task.targetPath) ? task.savePath : task.targetPath);
            return out;
        }
        const DatabaseHandle db(taskDatabaseName(task.id), verifyConnectionName(task.id));
        VerifyShare share;
        out.shares = int(std::ceil(100.0 / qBound(1, percent, 100)));
        if (!db.isOpen() || !loadVerifyShare(out.shares, share, db.connection())) {
            log.failPass(Reason::Database, taskDatabaseFile(task.id));
            return out;
        }
        out.share = share.next;
        QString unreachable;
        copyRoot = openRoot(task.savePath, &remote, &unreachable);
        sourceRoot = fs::openFolder(fs::encodePath(task.targetPath));
        if (!unreachable.isEmpty())
            log.failPass(Reason::NoConnection, task.savePath + QStringLiteral("（") + unreachable + QStringLiteral("）"));
        else if (!copyRoot.isOpen())
            log.failPass(Reason::CopyMissing, task.savePath);
        else if (!sourceRoot.isOpen())
            log.failPass(Reason::SourceMissing, task.targetPath);
        if (log.hasFailed())
            return out;

        // The files are read back as their folders come out of the snapshot: the totals grow as the
        // rows come.
        log.beginPhase(Phase::Verifying);
        bool read = false;
        {
            JobPool<std::vector<KeptFile>> pool(stop, kMaxThreads, kMaxQueuedFolders,
                                                [this](std::vector<KeptFile> &folder) { judgeFolder(folder); });
            read = readKeptFiles(db.connection(), out.shares, share.next, pool);
        }
        // A stop ends the read as well: the verify is cancelled then, not failed.
        if (!read && !stop) {
            log.failPass(Reason::Database, taskDatabaseFile(task.id));
            return out;
        }
        repairDamaged();
        out.checked = checked;
        out.checkedBytes = checkedBytes;
        // A verify cut short reads its share again next time.
        if (!stop && !storeVerifyShare(VerifyShare{out.shares, (out.share + 1) % out.shares}, db.connection()))
            log.failPass(Reason::Database, taskDatabaseFile(task.id));
        return out;
    }

private:
    // The snapshot's files of the share, read on a few connections at once and handed to pool a
    // folder at a time. The table is in a walk's order, the files of a folder together; a folder whose
    // rows two connections share goes as two.
    bool readKeptFiles(const QString &connection, int shares, int share, JobPool<std::vector<KeptFile>> &pool)
    {
        const QByteArray prefix = fs::encodeName(task.targetPath + QLatin1Char('/'));
        const size_t parts = size_t(snapshotReadParts());
        std::vector<std::vector<KeptFile>> folders(parts); // each part's folder being gathered
        const auto send = [&](std::vector<KeptFile> &folder) {
            if (folder.empty())
                return;
            qint64 bytes = 0;
            for (const KeptFile &f : folder)
                bytes += f.stamp.fileSize;
            log.expect(qint64(folder.size()), bytes);
            pool.add(std::move(folder));
            folder.clear();
        };
        const bool read = streamSnapshotRows(connection, int(parts), [&](int part, const SnapshotRowView &row) {
            if (!row.isFile || row.path.size() <= prefix.size() || !row.path.startsWith(prefix))
                return true;
            const QByteArrayView rel = row.path.sliced(prefix.size());
            if (shareOf(rel, shares) == share) {
                std::vector<KeptFile> &folder = folders[size_t(part)];
                if (!folder.empty() && folderIn(folder.front().rel) != folderIn(rel))
                    send(folder);
                FileStamp stamp;
                stamp.createTime = qint32(row.createTime);
                stamp.editTime = qint32(row.editTime);
                stamp.fileSize = qint32(row.fileSize);
                folder.push_back({rel.toByteArray(), stamp, row.md5.toByteArray().toLower()});
            }
            return !stop;
        });
        for (std::vector<KeptFile> &folder : folders)
            send(folder);
        return read;
    }

    QString sourcePath(const QByteArray &rel) const
    {
        return task.targetPath + QLatin1Char('/') + fs::decodePath(rel);
    }

    // The files of one folder: each folder opened once on either side, the source's only when a file
    // needs it.
    void judgeFolder(const std::vector<KeptFile> &files)
    {
        const QByteArray folder = folderOf(files.front().rel);
        const fs::Dir copyDir = fs::openFolderBelow(copyRoot, folder);
        std::optional<fs::Dir> sourceDir;
        const auto sourceFolder = [&]() -> const fs::Dir & {
            if (!sourceDir)
                sourceDir = fs::openFolderBelow(sourceRoot, folder);
            return *sourceDir;
        };
        for (size_t k = 0; k < files.size() && !stop; ++k)
            judge(files[k], copyDir, sourceFolder);
    }

    template <typename SourceFolder>
    void judge(const KeptFile &f, const fs::Dir &copyDir, SourceFolder &sourceFolder)
    {
        const QByteArray name = nameOf(f.rel);
        fs::Status copySt, sourceSt;
        const fs::File copy = openIn(copyDir, name, copySt);
        const QString path = sourcePath(f.rel);
        Verdict verdict = Verdict::Unknown;
        // The digest stands for the content the source had when it was copied: a copy that matches
        // it is good whatever the source holds now.
        bool read = false;
        const QByteArray copyMd5 = !f.md5.isEmpty() && copy.isOpen() ? md5Of(copy, stop, read) : QByteArray();
        if (read && copyMd5 == f.md5) {
            ++checked;
            checkedBytes += copySt.size;
            log.step(path, f.stamp.fileSize);
            return;
        }
        const fs::File source = openIn(sourceFolder(), name, sourceSt);
        // A source changed since the last pass is the next pass's to copy: its copy is not due to
        // equal it.
        if (stop || !source.isOpen() || !sameStamp(stampOf(sourceSt), f.stamp)) {
            log.step(path, f.stamp.fileSize);
            return;
        }
        if (!copy.isOpen()) {
            verdict = copySt.type == fs::Type::None ? Verdict::Damaged : Verdict::Unknown;
        } else if (!f.md5.isEmpty()) {
            if (read) {
                const QByteArray sourceMd5 = md5Of(source, stop, read);
                if (read)
                    verdict = sourceMd5 == f.md5 ? Verdict::Damaged : Verdict::SourceChanged;
            }
        } else {
            switch (fs::compareContent(copy, source, &stop)) {
            case fs::Compared::Same:
                verdict = Verdict::Good;
                break;
            case fs::Compared::Different:
                verdict = sourceChangedAfterItsCopy(sourceSt, copySt) ? Verdict::SourceChanged : Verdict::Damaged;
                break;
            case fs::Compared::Failed:
                break;
            }
        }
        if (stop)
            return;
        if (verdict != Verdict::Unknown) {
            ++checked;
            checkedBytes += copySt.size;
        }
        if (verdict == Verdict::SourceChanged) {
            log.notBackedUp(path, Operation::Verify, Reason::SourceChangedInPlace);
            return;
        }
        if (verdict == Verdict::Damaged) {
            std::lock_guard<std::mutex> hold(damagedLock);
            damaged.push_back(f);
        }
        log.step(path, f.stamp.fileSize);
    }

    // Copies each damaged file again from its source, as a pass copies: under no final name until
    // complete, never through a link, the folders' modes kept. One thread: CopyFolders is made for one.
    void repairDamaged()
    {
        if (damaged.empty() || stop)
            return;
        qint64 bytes = 0;
        for (const KeptFile &f : damaged)
            bytes += f.stamp.fileSize;
        // Each file mended is two steps: its copy and the item that names it.
        log.beginPhase(Phase::Copying, 2 * qint64(damaged.size()), bytes);
        CopyFolders folders(
            task.savePath, false,
            [this](QByteArrayView rel, fs::Status &st) { return fs::statOf(fs::openFolderBelow(sourceRoot, rel), st); },
            &remote);
        for (const KeptFile &f : damaged) {
            if (stop)
                break;
            const QString path = sourcePath(f.rel);
            fs::Status st;
            const fs::File source = openBelow(sourceRoot, f.rel, st);
            const std::shared_ptr<const fs::Dir> folder = folders.folder(folderOf(f.rel));
            // The source may have changed since it was read: then the next pass copies it.
            if (!source.isOpen() || !sameStamp(stampOf(st), f.stamp) || !folder
                || !copyFileInto(source, *folder, nameOf(f.rel), folders.rules(), stop)) {
                if (stop)
                    break;
                const PassLog::Cause cause = PassLog::lastFailure();
                log.step(path);
                log.notBackedUp(path, Operation::Verify, Reason::CopyDamagedKept, cause.systemError);
                continue;
            }
            ++repaired;
            log.copied(path, st.size);
            log.notBackedUp(path, Operation::Verify, Reason::CopyDamaged);
        }
        folders.finish();
        log.setCounts(0, repaired, 0);
    }

    // Which side changed, when a copy's bytes are not its unchanged-looking source's: whatever wrote
    // into a file (a user, a program, a repair of the disk) moved its status-change time, and a copy
    // was made after its source last changed. A source touched after its copy is the one that changed.
    // A copy on a server tells no such time; every copy there was made by the end of the task's last
    // pass, so a source touched after that end changed since (a pass killed before it stored its end
    // makes the rule keep a copy it could have mended, never lose one).
    bool sourceChangedAfterItsCopy(const fs::Status &sourceSt, const fs::Status &copySt) const
    {
        if (copySt.changedNs != 0)
            return sourceSt.changedNs > copySt.changedNs;
        return task.lastTime != 0 && sourceSt.changedNs >= (qint64(task.lastTime) + 1) * 1000000000;
    }

    const TaskRecord &task;
    const std::atomic<bool> &stop;
    PassLog &log;
    RemoteRoots remote; // the copy folder's server, when it is on one
    fs::Dir copyRoot, sourceRoot;
    std::mutex damagedLock;
    std::vector<KeptFile> damaged;
    std::atomic<qint64> checked{0}, checkedBytes{0};
    int repaired = 0;
};

} // namespace

VerifyOutcome runVerify(const VerifyRequest &request, const std::atomic<bool> &stop, PassLog::ProgressSink sink)
{
    PassLog log(PassKind::Verify, request.task.savePath);
    if (sink)
        log.reportProgress(std::move(sink));
    const qint64 start = qint64(std::trunc(nowSeconds()));
    Verifier verifier(request, stop, log);
    VerifyOutcome out = verifier.run(request.percent);
    out.report = log.finish(stop);
    out.report.startTime = start;
    out.report.endTime = qint64(std::trunc(nowSeconds()));
    return out;
}
