#include "engine/Listing.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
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

bool isYoung(const PathStat &stat)
{
    return QDateTime::currentMSecsSinceEpoch() - stat.birthMSecs < kSettleMSecs;
}

// The text after the last "." of the name, lower case; empty without a ".".
QString suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

struct Walk {
    const ScanFilter &filter;
    const std::atomic<bool> *stop;
    SourceListing out;
    VisitedDirs visited;
};

void walkDir(const QString &dir, const QString &real, Walk &w)
{
    if (w.stop && *w.stop)
        return;
    QList<QPair<EntryInfo, QString>> subDirs;
    for (const EntryInfo &entry : readEntries(dir)) {
        const QString path = dir + QLatin1Char('/') + entry.name;
        if (entry.stat.isDir) {
            if (!(w.filter.active && isExcludedDirEntry(path, entry, w.filter)))
                subDirs.append({entry, path});
        } else if (entry.stat.isFile && !(w.filter.active && isExcludedFileEntry(path, entry, w.filter))) {
            w.out.fileIndex.insert(path, int(w.out.files.size()));
            w.out.files.append(path);
            w.out.fileStamps.append(stampOf(entry.stat));
        }
    }
    for (const auto &[entry, path] : std::as_const(subDirs)) {
        const QString childReal = w.visited.enter(path, entry, real);
        if (childReal.isEmpty())
            continue;
        w.out.dirIndex.insert(path, int(w.out.dirs.size()));
        w.out.dirs.append(path);
        w.out.dirStamps.append(stampOf(entry.stat));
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

QString VisitedDirs::enter(const QString &path, const EntryInfo &entry, const QString &parentReal)
{
    // Only a link can lead somewhere else than below its parent; resolving just those keeps the
    // walk at one status call per plain entry.
    const QString real = entry.isLink ? QFileInfo(path).canonicalFilePath()
                                      : parentReal + QLatin1Char('/') + entry.name;
    if (real.isEmpty() || seen.contains(real))
        return QString();
    seen.insert(real);
    return real;
}

EntryInfo entryInfo(const QString &path)
{
    const QFileInfo info(path);
    return {info.fileName(), statPath(path), info.isHidden(), info.isSymLink()};
}

QList<EntryInfo> readEntries(const QString &dir)
{
    QList<EntryInfo> entries;
    QDirIterator it(dir, kEntryFilters);
    while (it.hasNext()) {
        // The listing's own information knows the name, the hidden flag and the link type already.
        const QFileInfo info = it.nextFileInfo();
        const QString name = info.fileName();
        entries.append({name, statPath(dir + QLatin1Char('/') + name), info.isHidden(), info.isSymLink()});
    }
    return entries;
}

SourceListing walkTree(const QString &root, const ScanFilter &filter, const std::atomic<bool> *stop)
{
    Walk w{filter, stop, {}, {}};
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

bool isExcludedDirEntry(const QString &path, const EntryInfo &entry, const ScanFilter &filter)
{
    if (!entry.stat.isDir || isYoung(entry.stat))
        return true;
    if (filter.excludedDirs.contains(path))
        return true;
    if (filter.excludeHidden && entry.hidden)
        return true;
    return filter.excludeSub;
}

bool isExcludedFileEntry(const QString &path, const EntryInfo &entry, const ScanFilter &filter)
{
    if (!entry.stat.isFile || isYoung(entry.stat))
        return true;
    if (isUnreadable(path))
        return true;
    const QString suffix = suffixOf(entry.name);
    if (!filter.admitExts.isEmpty() && !filter.admitExts.contains(suffix))
        return true;
    if (!filter.excludeExts.isEmpty() && filter.excludeExts.contains(suffix))
        return true;
    if (filter.excludedFiles.contains(path))
        return true;
    return filter.excludeHidden && entry.hidden;
}

bool isExcludedDir(const QString &path, const ScanFilter &filter)
{
    return isExcludedDirEntry(path, entryInfo(path), filter);
}

bool isExcludedFile(const QString &path, const ScanFilter &filter)
{
    return isExcludedFileEntry(path, entryInfo(path), filter);
}

bool isTransientDir(const QString &path)
{
    const PathStat stat = statPath(path);
    return !stat.isDir || isYoung(stat);
}

bool isTransientFile(const QString &path)
{
    const PathStat stat = statPath(path);
    return !stat.isFile || isYoung(stat);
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
