#include "engine/Verify.h"

#include "common/Time.h"
#include "engine/CopyFolders.h"
#include "engine/Copying.h"
#include "engine/FileStamp.h"
#include "engine/Roots.h"
#include "engine/Threads.h"
#include "platform/FileSystem.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/VerifyTable.h"

#include <QCryptographicHash>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// More threads than this only queue up on the disk.
constexpr int kMaxThreads = 16;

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

QByteArray folderOf(const QByteArray &rel)
{
    const qsizetype slash = rel.lastIndexOf('/');
    return slash < 0 ? QByteArray() : rel.left(slash);
}

QByteArray nameOf(const QByteArray &rel)
{
    return rel.mid(rel.lastIndexOf('/') + 1);
}

bool sameStamp(const FileStamp &a, const FileStamp &b)
{
    return a.createTime == b.createTime && a.editTime == b.editTime && a.fileSize == b.fileSize;
}

// The file rel below root, opened for reading, never through a link, with its status.
fs::File openBelow(const fs::Dir &root, const QByteArray &rel, fs::Status &st)
{
    const fs::Dir folder = fs::openFolderBelow(root, folderOf(rel));
    fs::File file = folder.isOpen() ? fs::openFileAt(folder, nameOf(rel), fs::Follow::Never) : fs::File();
    if (!fs::statOf(file, st))
        st = fs::Status();
    return file;
}

QByteArray md5Of(const fs::File &file, const std::atomic<bool> &stop, bool &read)
{
    QCryptographicHash digest(QCryptographicHash::Md5);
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
        : task(request.task), stop(stop), log(log)
    {
    }

    VerifyOutcome run(int percent)
    {
        VerifyOutcome out;
        if (!isUsableRoot(task.targetPath) || !isUsableRoot(task.savePath)) {
            log.failPass(Reason::NotAbsolute, isUsableRoot(task.targetPath) ? task.savePath : task.targetPath);
            return out;
        }
        const QString connection = verifyConnectionName(task.id);
        const bool opened = openDatabase(taskDatabaseName(task.id), connection).isOpen();
        VerifyShare share;
        out.shares = int(std::ceil(100.0 / qBound(1, percent, 100)));
        if (!opened || !loadVerifyShare(out.shares, share, connection) || !readKeptFiles(out.shares, share.next)) {
            closeDatabase(connection);
            log.failPass(Reason::Database, taskDatabaseFile(task.id));
            return out;
        }
        out.share = share.next;
        copyRoot = fs::openFolder(fs::encodePath(task.savePath));
        sourceRoot = fs::openFolder(fs::encodePath(task.targetPath));
        if (!copyRoot.isOpen())
            log.failPass(Reason::CopyMissing, task.savePath);
        else if (!sourceRoot.isOpen())
            log.failPass(Reason::SourceMissing, task.targetPath);
        if (log.hasFailed()) {
            closeDatabase(connection);
            return out;
        }

        qint64 bytes = 0;
        for (const KeptFile &f : files)
            bytes += f.stamp.fileSize;
        log.beginPhase(Phase::Verifying, qint64(files.size()), bytes);
        std::atomic<size_t> next{0};
        runOnThreads(kMaxThreads, [&]() {
            for (size_t k = next++; k < files.size() && !stop; k = next++)
                judge(files[k]);
        });
        repairDamaged();
        out.checked = checked;
        out.checkedBytes = checkedBytes;
        // A verify cut short reads its share again next time.
        if (!stop && !storeVerifyShare(VerifyShare{out.shares, (out.share + 1) % out.shares}, connection))
            log.failPass(Reason::Database, taskDatabaseFile(task.id));
        closeDatabase(connection);
        return out;
    }

private:
    bool readKeptFiles(int shares, int share)
    {
        const QByteArray prefix = fs::encodeName(task.targetPath + QLatin1Char('/'));
        return streamSnapshotRows(verifyConnectionName(task.id), 1, [&](int, const SnapshotRowView &row) {
            if (!row.isFile || row.path.size() <= prefix.size() || !row.path.startsWith(prefix))
                return true;
            const QByteArrayView rel = row.path.sliced(prefix.size());
            if (shareOf(rel, shares) == share) {
                FileStamp stamp;
                stamp.createTime = qint32(row.createTime);
                stamp.editTime = qint32(row.editTime);
                stamp.fileSize = qint32(row.fileSize);
                files.push_back({rel.toByteArray(), stamp, row.md5.toByteArray().toLower()});
            }
            return !stop;
        });
    }

    QString sourcePath(const QByteArray &rel) const
    {
        return task.targetPath + QLatin1Char('/') + fs::decodePath(rel);
    }

    void judge(const KeptFile &f)
    {
        fs::Status copySt, sourceSt;
        const fs::File copy = openBelow(copyRoot, f.rel, copySt);
        const fs::File source = openBelow(sourceRoot, f.rel, sourceSt);
        const QString path = sourcePath(f.rel);
        // A source changed since the last pass is the next pass's to copy: its copy is not due to
        // equal it.
        if (!source.isOpen() || !sameStamp(stampOf(sourceSt), f.stamp)) {
            log.step(path, f.stamp.fileSize);
            return;
        }
        Verdict verdict = Verdict::Unknown;
        if (!copy.isOpen()) {
            verdict = copySt.type == fs::Type::None ? Verdict::Damaged : Verdict::Unknown;
        } else if (!f.md5.isEmpty()) {
            bool read = false;
            const QByteArray copyMd5 = md5Of(copy, stop, read);
            if (read && copyMd5 == f.md5) {
                verdict = Verdict::Good;
            } else if (read) {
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
                // Which side changed: whatever wrote into a file (a user, a program, a repair of the
                // disk) moved its status-change time, and the copy was made after the source last
                // changed. A source touched after its copy is the one that changed.
                verdict = sourceSt.changedNs > copySt.changedNs ? Verdict::SourceChanged : Verdict::Damaged;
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
            damaged.push_back(&f);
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
        for (const KeptFile *f : damaged)
            bytes += f->stamp.fileSize;
        // Each file mended is two steps: its copy and the item that names it.
        log.beginPhase(Phase::Copying, 2 * qint64(damaged.size()), bytes);
        CopyFolders folders(task.savePath, false, [this](QByteArrayView rel, fs::Status &st) {
            return fs::statOf(fs::openFolderBelow(sourceRoot, rel), st);
        });
        for (const KeptFile *f : damaged) {
            if (stop)
                break;
            const QString path = sourcePath(f->rel);
            fs::Status st;
            const fs::File source = openBelow(sourceRoot, f->rel, st);
            const std::shared_ptr<const fs::Dir> folder = folders.folder(folderOf(f->rel));
            // The source may have changed since it was read: then the next pass copies it.
            if (!source.isOpen() || !sameStamp(stampOf(st), f->stamp) || !folder
                || !copyFileInto(source, *folder, nameOf(f->rel), folders.rules(), stop)) {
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

    const TaskRecord &task;
    const std::atomic<bool> &stop;
    PassLog &log;
    fs::Dir copyRoot, sourceRoot;
    std::vector<KeptFile> files;
    std::mutex damagedLock;
    std::vector<const KeptFile *> damaged;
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
