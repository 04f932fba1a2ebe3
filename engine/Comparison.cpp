#include "engine/Comparison.h"

#include "engine/Snapshot.h"

namespace {

bool isFileRow(const SnapshotEntry &row)
{
    return row.type == QLatin1String("file");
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

} // namespace

PassResult compareWithSnapshot(const QList<SnapshotEntry> &rows, const SourceListing &source, bool md5Mode,
                               bool fullScan)
{
    PassResult result;
    QList<bool> fileMatched(source.files.size(), false);
    QList<bool> dirMatched(source.dirs.size(), false);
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
                unchanged = row.md5 == fileMd5(row.path);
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

PassResult publishedSummary(const PassResult &changes, const QList<SnapshotEntry> &rows, const SourceListing &source,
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
