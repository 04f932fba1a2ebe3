#include "engine/Listing.h"

#include "common/Clock.h"

#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Entries born less than this long ago are still being written; a later pass takes them.
constexpr qint64 kSettleMSecs = 2000;

bool isYoung(const fs::PathStat &stat)
{
    return Clock::currentMSecsSinceEpoch() - stat.birthMSecs < kSettleMSecs;
}

// The text after the last "." of the name, lower case; empty without a ".".
QString suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The entries of a directory that are files or folders (links followed), in the file system's
// order, with one status call each.
QList<EntryInfo> readEntries(const QString &dir)
{
    QList<EntryInfo> entries;
    fs::readFolder(fs::encodePath(dir), [&entries](const fs::FolderEntry &e) {
        entries.append({fs::decodePath(e.name), e.stat, e.hidden, e.isLink});
    });
    return entries;
}

// The real directories a walk has entered, so that a link leading back into the tree never makes
// the walk enter one of them again.
class VisitedDirs
{
public:
    // The real path of the top directory, or empty when it cannot be resolved.
    QString enterRoot(const QString &root)
    {
        const QString real = QFileInfo(root).canonicalFilePath();
        if (!real.isEmpty())
            seen.insert(real);
        return real;
    }

    // Enters the directory at path (an entry of the directory whose real path is parentReal): its
    // real path, or empty when it was entered before in this walk.
    QString enter(const QString &path, const EntryInfo &entry, const QString &parentReal)
    {
        // Only a link can lead somewhere else than below its parent; resolving just those keeps the
        // walk at one status call per plain entry.
        const QString real = entry.isLink ? QFileInfo(path).canonicalFilePath() : childPath(parentReal, entry.name);
        if (real.isEmpty() || seen.contains(real))
            return QString();
        seen.insert(real);
        return real;
    }

private:
    QSet<QString> seen;
};

// One directory of a walk: its files and the sub-directories the filter keeps, in listing order.
// Plain directories are read by several threads at once; a link to a directory is read only when
// the walk reaches it in order, because which of two ways into one real directory is taken
// depends on that order.
struct DirNode {
    QString path;
    EntryInfo entry;
    bool read = false;
    QStringList files;
    QList<FileStamp> fileStamps;
    std::vector<std::unique_ptr<DirNode>> subDirs;
};

void readNode(DirNode &node, const ScanFilter &filter)
{
    node.read = true;
    QList<EntryInfo> entries = readEntries(node.path);
    // The whole read tree is held until it is laid out: lists grown by appending would hold more.
    qsizetype fileCount = 0;
    for (const EntryInfo &entry : std::as_const(entries))
        fileCount += entry.stat.isFile ? 1 : 0;
    node.files.reserve(fileCount);
    node.fileStamps.reserve(fileCount);
    node.subDirs.reserve(size_t(entries.size() - fileCount));
    for (EntryInfo &entry : entries) {
        QString path = childPath(node.path, entry.name);
        if (entry.stat.isDir) {
            if (!(filter.active && isExcludedDirEntry(path, entry, filter))) {
                auto sub = std::make_unique<DirNode>();
                sub->path = std::move(path);
                sub->entry = std::move(entry);
                node.subDirs.push_back(std::move(sub));
            }
        } else if (entry.stat.isFile && !(filter.active && isExcludedFileEntry(path, entry, filter))) {
            node.files.append(std::move(path));
            node.fileStamps.append(stampOf(entry.stat));
        }
    }
}

// Reads every plain directory below root on a few threads.
class ParallelRead
{
public:
    ParallelRead(const ScanFilter &filter, const std::atomic<bool> *stop) : filter(filter), stop(stop) {}

    void run(DirNode &root)
    {
        pending.push_back(&root);
        const int count = qBound(1, QThread::idealThreadCount(), kMaxWalkThreads);
        std::vector<std::thread> threads;
        for (int i = 1; i < count; ++i)
            threads.emplace_back([this]() { serve(); });
        serve();
        for (std::thread &t : threads)
            t.join();
    }

private:
    static constexpr int kMaxWalkThreads = 8;

    void serve()
    {
        std::unique_lock<std::mutex> locker(mutex);
        for (;;) {
            wake.wait(locker, [this]() { return !pending.empty() || busy == 0; });
            if (pending.empty())
                return;
            DirNode *node = pending.back();
            pending.pop_back();
            ++busy;
            locker.unlock();
            if (!(stop && *stop))
                readNode(*node, filter);
            locker.lock();
            --busy;
            for (const auto &sub : node->subDirs) {
                if (!sub->entry.isLink)
                    pending.push_back(sub.get());
            }
            wake.notify_all();
        }
    }

    const ScanFilter &filter;
    const std::atomic<bool> *stop;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<DirNode *> pending;
    int busy = 0;
};

struct Walk {
    const ScanFilter &filter;
    const std::atomic<bool> *stop;
    SourceListing out;
    VisitedDirs visited;
};

// The files and folders read below node, so that the walk's lists and indexes are made at their
// size once instead of growing (a grown list holds up to twice the room, and briefly three times).
void countRead(const DirNode &node, qsizetype &files, qsizetype &dirs)
{
    files += node.files.size();
    dirs += qsizetype(node.subDirs.size());
    for (const auto &sub : node.subDirs)
        countRead(*sub, files, dirs);
}

void reserveFor(const DirNode &top, SourceListing &out)
{
    qsizetype files = 0;
    qsizetype dirs = 0;
    countRead(top, files, dirs);
    out.files.reserve(files);
    out.fileStamps.reserve(files);
    out.fileIndex.reserve(files);
    out.dirs.reserve(dirs);
    out.dirStamps.reserve(dirs);
    out.dirIndex.reserve(dirs);
}

// Lays the read tree out in walk order, entering each real directory once.
void emitNode(DirNode &node, const QString &real, Walk &w)
{
    if (w.stop && *w.stop)
        return;
    if (!node.read)
        readNode(node, w.filter);
    for (int i = 0; i < node.files.size(); ++i) {
        w.out.fileIndex.insert(node.files.at(i), int(w.out.files.size()));
        w.out.files.append(std::move(node.files[i]));
        w.out.fileStamps.append(node.fileStamps.at(i));
    }
    node.files = QStringList();
    node.fileStamps = QList<FileStamp>();
    for (auto &sub : node.subDirs) {
        const QString childReal = w.visited.enter(sub->path, sub->entry, real);
        if (childReal.isEmpty())
            continue;
        w.out.dirIndex.insert(sub->path, int(w.out.dirs.size()));
        w.out.dirs.append(sub->path);
        w.out.dirStamps.append(stampOf(sub->entry.stat));
        emitNode(*sub, childReal, w);
        sub.reset();
    }
}

} // namespace

QString childPath(const QString &dir, QStringView name)
{
    QString path(dir.size() + 1 + name.size(), Qt::Uninitialized);
    QChar *out = path.data();
    std::copy(dir.cbegin(), dir.cend(), out);
    out[dir.size()] = QLatin1Char('/');
    std::copy(name.cbegin(), name.cend(), out + dir.size() + 1);
    return path;
}

EntryInfo entryInfo(const QString &path)
{
    const QFileInfo info(path);
    return {info.fileName(), fs::statPath(path), info.isHidden(), info.isSymLink()};
}

SourceListing walkTree(const QString &root, const ScanFilter &filter, const std::atomic<bool> *stop)
{
    Walk w{filter, stop, {}, {}};
    const QString real = w.visited.enterRoot(root);
    if (real.isEmpty())
        return std::move(w.out);
    DirNode top;
    top.path = root;
    ParallelRead(filter, stop).run(top);
    reserveFor(top, w.out);
    emitNode(top, real, w);
    return std::move(w.out);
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

bool isExcludedFile(const QString &path, const ScanFilter &filter)
{
    return isExcludedFileEntry(path, entryInfo(path), filter);
}

bool isTransientDir(const QString &path)
{
    const fs::PathStat stat = fs::statPath(path);
    return !stat.isDir || isYoung(stat);
}

bool isTransientFile(const QString &path)
{
    const fs::PathStat stat = fs::statPath(path);
    return !stat.isFile || isYoung(stat);
}

bool isUnreadable(const QString &path)
{
    return !fs::opensForReading(fs::encodePath(path));
}
