#include "engine/Comparison.h"

#include "engine/Digest.h"
#include "engine/PassLog.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

bool isFileRow(const SnapshotEntry &row)
{
    return row.isFile;
}

// Whether the row's path is still in the source list of its type.
bool isPresent(const SnapshotEntry &row, const SourceListing &source)
{
    return isFileRow(row) ? source.fileIndex.contains(row.path) : source.dirIndex.contains(row.path);
}

// The entries of list whose flag is still clear, in order.
QStringList unmatched(const QStringList &list, const QList<bool> &matched)
{
    QStringList out;
    for (int i = 0; i < list.size(); ++i) {
        if (!matched.at(i))
            out.append(list.at(i));
    }
    return out;
}

// The digest of every listed file that has a row, each as fileMd5 gives it, read on all cores at
// once; the files are taken in the order of their rows, so that the comparison finds each digest
// ready about when it gets there. Empty entries for files without a row.
using Digest = std::array<char, 16>;

std::vector<Digest> digestsAhead(const QList<SnapshotEntry> &rows, const SourceListing &source, PassLog *pass)
{
    std::vector<int> wanted;
    QList<bool> seen(source.files.size(), false);
    for (const SnapshotEntry &row : rows) {
        const int i = isFileRow(row) ? source.fileIndex.value(row.path, -1) : -1;
        if (i >= 0 && !seen.at(i)) {
            seen[i] = true;
            wanted.push_back(i);
        }
    }
    if (pass) {
        qint64 bytes = 0;
        for (const int i : wanted)
            bytes += quint32(source.fileStamps.at(i).fileSize);
        pass->beginPhase(Phase::Digests, qint64(wanted.size()), bytes);
    }
    std::vector<Digest> digests(size_t(source.files.size()));
    std::atomic<size_t> next{0};
    const auto work = [&]() {
        for (size_t k; (k = next++) < wanted.size();) {
            const QString &path = source.files.at(wanted[k]);
            const QByteArray d = fileDigest(path);
            std::copy_n(d.constData(), std::min<qsizetype>(d.size(), 16), digests[size_t(wanted[k])].begin());
            if (pass)
                pass->step(path, quint32(source.fileStamps.at(wanted[k]).fileSize));
        }
    };
    const size_t helpers = std::min(wanted.size() / 8, size_t(qMax(1, QThread::idealThreadCount()) - 1));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
    return digests;
}

} // namespace

ChangeSets compareWithSnapshot(const QList<SnapshotEntry> &rows, const SourceListing &source, bool md5Mode,
                               bool fullScan, PassLog *pass)
{
    ChangeSets result;
    QList<bool> fileMatched(source.files.size(), false);
    QList<bool> dirMatched(source.dirs.size(), false);
    const std::vector<Digest> digests = md5Mode ? digestsAhead(rows, source, pass) : std::vector<Digest>();
    for (const SnapshotEntry &row : rows) {
        if (isFileRow(row)) {
            const int i = source.fileIndex.value(row.path, -1);
            if (i < 0) {
                result.deletedRows.append(row);
                continue;
            }
            fileMatched[i] = true;
            bool unchanged;
            if (md5Mode) {
                const Digest &d = digests[size_t(i)];
                unchanged = row.md5 == QLatin1String(QByteArray::fromRawData(d.data(), int(d.size())).toHex());
            } else {
                const FileStamp &s = source.fileStamps.at(i);
                unchanged = row.createTime == s.createTime && row.editTime == s.editTime && row.fileSize == s.fileSize;
            }
            if (!unchanged)
                result.changedFiles.append(row.path);
        } else {
            const int i = source.dirIndex.value(row.path, -1);
            if (i < 0) {
                result.deletedRows.append(row);
                continue;
            }
            dirMatched[i] = true;
            const FileStamp &s = source.dirStamps.at(i);
            if (row.createTime != s.createTime || row.editTime != s.editTime)
                result.changedDirs.append(row.path);
        }
    }
    result.newFiles = unmatched(source.files, fileMatched);
    result.newDirs = unmatched(source.dirs, dirMatched);
    if (fullScan)
        result.count = int(rows.size() - result.deletedRows.size() + result.newFiles.size() + result.newDirs.size());
    else
        result.count = int(result.newFiles.size() + result.changedFiles.size() + result.newDirs.size()
                           + result.changedDirs.size());
    return result;
}

PassResult publishedSummary(const ChangeSets &changes, const QList<SnapshotEntry> &rows, const SourceListing &source,
                            bool fullScan)
{
    PassResult summary;
    summary.count = changes.count;
    if (!fullScan) {
        summary.newFiles = changes.newFiles.mid(0, kSummaryCap);
        summary.changedFiles = changes.changedFiles.mid(0, kSummaryCap);
        summary.newDirs = changes.newDirs.mid(0, kSummaryCap);
        summary.changedDirs = changes.changedDirs.mid(0, kSummaryCap);
        return summary;
    }
    // Every examined row costs one unit of the budget, whether it is listed or not.
    int budget = kSummaryCap;
    const int examined = int(qMin<qsizetype>(rows.size(), kSummaryCap));
    for (int i = 0; i < examined; ++i, --budget) {
        if (isPresent(rows.at(i), source))
            summary.fullList.append(rows.at(i).toMap());
    }
    if (examined < rows.size())
        return summary;
    const auto appendPaths = [&](const QStringList &paths, const QString &type) {
        for (const QString &p : paths) {
            if (budget == 0)
                return false;
            summary.fullList.append(QVariantMap{{QStringLiteral("path"), p}, {QStringLiteral("type"), type}});
            --budget;
        }
        return true;
    };
    if (appendPaths(changes.newFiles, QStringLiteral("file")))
        appendPaths(changes.newDirs, QStringLiteral("dir"));
    return summary;
}
