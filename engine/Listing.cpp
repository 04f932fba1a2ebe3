#include "engine/Listing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr QDir::Filters kEntryFilters = QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot;

// Entries born less than this long ago are still being written; a later pass takes them.
constexpr qint64 kSettleMSecs = 2000;

bool isYoung(const QFileInfo &info)
{
    return QDateTime::currentMSecsSinceEpoch() - birthMSecs(info) < kSettleMSecs;
}

struct Walk {
    const ScanFilter &filter;
    SourceListing out;
    VisitedDirs visited;
};

void walkDir(const QString &dir, const QString &real, Walk &w)
{
    const QFileInfoList entries = QDir(dir).entryInfoList(kEntryFilters, QDir::NoSort);
    QList<QPair<const QFileInfo *, QString>> subDirs;
    for (const QFileInfo &info : entries) {
        const QString path = dir + QLatin1Char('/') + info.fileName();
        if (info.isDir()) {
            if (!(w.filter.active && isExcludedDirInfo(path, info, w.filter)))
                subDirs.append({&info, path});
        } else if (info.isFile() && !(w.filter.active && isExcludedFileInfo(path, info, w.filter))) {
            w.out.fileIndex.insert(path, int(w.out.files.size()));
            w.out.files.append(path);
            w.out.fileStamps.append(stampOf(info));
        }
    }
    for (const auto &[info, path] : std::as_const(subDirs)) {
        const QString childReal = w.visited.enter(*info, real);
        if (childReal.isEmpty())
            continue;
        w.out.dirIndex.insert(path, int(w.out.dirs.size()));
        w.out.dirs.append(path);
        w.out.dirStamps.append(stampOf(*info));
        walkDir(path, childReal, w);
    }
}

} // namespace

QString VisitedDirs::enterRoot(const QString &root)
{
    const QString real = QFileInfo(root).canonicalFilePath();
    if (!real.isEmpty())
        seen.insert(real);
    return real;
}

QString VisitedDirs::enter(const QFileInfo &child, const QString &parentReal)
{
    // Only a link can lead somewhere else than below its parent; resolving just those keeps the
    // walk at one status call per plain entry.
    const QString real = child.isSymLink() ? child.canonicalFilePath()
                                           : parentReal + QLatin1Char('/') + child.fileName();
    if (real.isEmpty() || seen.contains(real))
        return QString();
    seen.insert(real);
    return real;
}

SourceListing walkTree(const QString &root, const ScanFilter &filter)
{
    Walk w{filter, {}, {}};
    const QString real = w.visited.enterRoot(root);
    if (!real.isEmpty())
        walkDir(root, real, w);
    return std::move(w.out);
}

QStringList listEntries(const QString &dir)
{
    return QDir(dir).entryList(kEntryFilters, QDir::NoSort);
}

QStringList listDirs(const QString &dir, const ScanFilter &filter)
{
    return walkTree(dir, filter).dirs;
}

QStringList listFiles(const QString &dir, const ScanFilter &filter)
{
    return walkTree(dir, filter).files;
}

bool isExcludedDirInfo(const QString &path, const QFileInfo &info, const ScanFilter &filter)
{
    if (!info.isDir() || isYoung(info))
        return true;
    if (filter.excludedDirs.contains(path))
        return true;
    if (filter.excludeHidden && info.isHidden())
        return true;
    return filter.excludeSub;
}

bool isExcludedFileInfo(const QString &path, const QFileInfo &info, const ScanFilter &filter)
{
    if (!info.isFile() || isYoung(info))
        return true;
    if (isUnreadable(path))
        return true;
    const QString suffix = info.suffix().toLower();
    if (!filter.admitExts.isEmpty() && !filter.admitExts.contains(suffix))
        return true;
    if (!filter.excludeExts.isEmpty() && filter.excludeExts.contains(suffix))
        return true;
    if (filter.excludedFiles.contains(path))
        return true;
    return filter.excludeHidden && info.isHidden();
}

bool isExcludedDir(const QString &path, const ScanFilter &filter)
{
    return isExcludedDirInfo(path, QFileInfo(path), filter);
}

bool isExcludedFile(const QString &path, const ScanFilter &filter)
{
    return isExcludedFileInfo(path, QFileInfo(path), filter);
}

bool isTransientDir(const QString &path)
{
    const QFileInfo info(path);
    return !info.isDir() || isYoung(info);
}

bool isTransientFile(const QString &path)
{
    const QFileInfo info(path);
    return !info.isFile() || isYoung(info);
}

bool isUnreadable(const QString &path)
{
#ifdef Q_OS_UNIX
    // Non-blocking, so that a pipe put in the file's place cannot hang the walk.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
#else
    QFile file(path);
    return !file.open(QIODevice::ReadOnly);
#endif
}
