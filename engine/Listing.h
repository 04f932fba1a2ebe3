#pragma once
#include "engine/FileStamp.h"
#include "engine/PassReport.h"
#include "engine/ScanFilter.h"
#include "engine/WalkDigests.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

// What a walk could not take from an entry (such an entry keeps its copy and its rows this pass), and
// what else it learnt of one.
namespace entryflag {
constexpr quint8 Unreadable = 1;   // a file that does not pass the readability test
constexpr quint8 Unlistable = 2;   // a folder that could not be listed: what lies below it is unknown
constexpr quint8 ForeignLink = 4;  // a link owned by another user than the pass's (and not root): not followed
constexpr quint8 ThroughLink = 8;  // reached through a link that was followed
constexpr quint8 Unsettled = 16;   // a file the last pass read within two seconds of its modification
constexpr quint8 Recent = 32;      // a file this walk read within two seconds of its modification
constexpr quint8 MountRoot = 64;   // a folder (not reached through a link) on another file system than its parent
} // namespace entryflag

// One file or folder of a walk: about 72 bytes, its name in the tree's byte arena.
struct TreeEntry {
    qint32 parent = -1;      // the folder entry it lies in; -1 directly in the root
    quint32 nameAt = 0;      // offset of the name in the arena
    quint16 nameLength = 0;
    bool isDir = false;
    quint8 flags = 0;        // entryflag
    FileStamp stamp;         // as table main stores it
    qint64 size = 0;         // the 64-bit size of a file
    quint32 mode = 0;
    quint32 uid = 0;
    quint32 gid = 0;
    quint32 firstChild = 0;  // a folder's entries lie at firstChild .. firstChild + childCount - 1
    quint32 childCount = 0;
    quint64 dev = 0;         // with ino, the entry itself whatever its name (fs::Status)
    quint64 ino = 0;
};

// The filtered walk of a source tree, compact: one entry per file and folder with its name as raw
// bytes and its parent, the walk orders of files and folders, and an index from the relative path
// (the name bytes joined by "/") to the entry. Full paths are made only where one is needed.
class SourceTree
{
public:
    SourceTree();
    SourceTree(SourceTree &&) noexcept;
    SourceTree &operator=(SourceTree &&) noexcept;
    ~SourceTree();

    // The root as the task names it; every path text of the tree begins with it.
    const QString &rootText() const { return root; }
    // The root's bytes, as rows store the beginning of their paths.
    const QByteArray &rootBytes() const { return rootEncoded; }

    qint32 entryCount() const { return count; }
    const TreeEntry &entry(qint32 i) const;
    QByteArrayView name(qint32 i) const;

    // Entry indexes in walk order: folders pre-order; files: those directly in the root first, then
    // those of each folder in folder order.
    const std::vector<qint32> &files() const { return fileOrder; }
    const std::vector<qint32> &dirs() const { return dirOrder; }

    // The path of entry i below the root ("a/b/c") in bytes, and the absolute path's text
    // (rootText() + "/" + the decoded relative path), as the snapshot stores it.
    QByteArray relativePath(qint32 i) const;
    QString path(qint32 i) const;
    // The entry at the relative path (bytes), or -1.
    qint32 find(QByteArrayView relative) const;
    // A folder of the tree, or the root, as a place to find its entries by name: for a walk that goes
    // folder by folder, each entry's name is then hashed alone instead of its whole path.
    struct Place {
        qint32 entry = -1; // -1: the root; -2: no folder of the tree
        size_t hash = 0;
    };
    Place place(QByteArrayView relative) const;
    // The entry name directly in place, or -1: find(relative + "/" + name).
    qint32 findIn(const Place &place, QByteArrayView name) const;
    // The entry at the absolute path text, or -1.
    qint32 findPath(QStringView absolute) const;
    // Whether what stands at the absolute source path must be kept in the copy: an entry of that
    // kind is there, or the path lies below a folder that could not be listed (or a link that was
    // not followed), where nothing is known.
    bool keeps(QStringView absolute, bool isDir) const;

    // Whether the root itself could be opened and listed, and how many entries its listing gave
    // before any filter: a root that lists nothing at all tells a drive gone from an empty folder.
    bool rootListed() const { return listedRoot; }
    qint64 rootEntriesBeforeFilters() const { return rootSeen; }

    // What the filters left out, by kind.
    const SkipCounts &skipped() const { return skippedCounts; }
    // An entry left out as too young for this pass: where it lies below the root and what the walk saw.
    struct YoungEntry {
        QByteArray relative;
        bool isDir = false;
        qint64 birthNs = 0;
        FileStamp stamp;
    };
    const std::vector<YoungEntry> &young() const { return youngEntries; }

    // The absolute path texts of every file and every folder, in walk order (the per-path forms).
    QStringList filePaths() const;
    QStringList dirPaths() const;

    // The digests of the files of a walk that read them (walkTree with digests), else null.
    const WalkDigests *digests() const { return fileDigests.get(); }

    // Building, for the walk: each folder's entries are appended at once, after the folder's own
    // entry, in listing order; finish() then makes the orders and the index. parent is -1 for the root.
    struct NewEntry {
        QByteArrayView name;
        bool isDir = false;
        quint8 flags = 0;
        fs::Status status;
    };
    void start(const QString &rootText);
    // Appends a folder's entries (under a lock of the caller's); returns the index of the first.
    qint32 appendChildren(qint32 parent, const std::vector<NewEntry> &children);
    void setRootListing(bool listed, qint64 entriesBeforeFilters);
    void setFlags(qint32 i, quint8 flags);
    void setSkipped(const SkipCounts &counts) { skippedCounts = counts; }
    // Under the caller's lock, as appendChildren.
    void addYoung(YoungEntry entry) { youngEntries.push_back(std::move(entry)); }
    // The tree keeps digests of its files, added as the walk finds them; stop ends their reads.
    WalkDigests &startDigests(const std::atomic<bool> &stop);
    void finish();

private:
    struct Store;
    std::unique_ptr<Store> d;
    QString root;
    QByteArray rootEncoded;
    qint32 count = 0;
    std::vector<qint32> fileOrder;
    std::vector<qint32> dirOrder;
    qint32 rootFirst = 0;
    qint32 rootCount = 0;
    bool listedRoot = false;
    qint64 rootSeen = 0;
    SkipCounts skippedCounts;
    std::vector<YoungEntry> youngEntries;
    std::unique_ptr<WalkDigests> fileDigests; // last: its reads end before the tree goes
};

// The folders a walk never enters by any path (links resolved): the task's copy folder, its version
// folder and the data folder, each as the device and inode it resolves to once per pass.
struct FencedFolders {
    std::vector<std::pair<quint64, quint64>> ids;
    // Resolves each of the paths that stands (links followed); missing ones fence nothing.
    static FencedFolders of(const QStringList &paths);
    bool contains(quint64 dev, quint64 ino) const;
};

// dir + "/" + name in a string of exactly that length.
QString childPath(const QString &dir, QStringView name);

// One walk of the tree below root through the filter, relative to open folders, in parallel over
// folders. A link is followed only when it is owned by the user running the pass or by root, and only
// when it does not lead to one of its own ancestors; a folder of fenced is never entered. A raised
// stop flag ends it early, with what it had found. With digests, every file it can read is digested
// as soon as it is listed (SourceTree::digests), the last reads going on after it returns.
SourceTree walkTree(const QString &root, const ScanFilter &filter, const std::atomic<bool> *stop = nullptr,
                    const FencedFolders &fenced = FencedFolders(), bool digests = false);

// The walk's tests of one path, each asking the file system anew.
bool isExcludedFile(const QString &path, const ScanFilter &filter);
bool isTransientDir(const QString &path);
bool isTransientFile(const QString &path);
bool isUnreadable(const QString &path);

// Whether an entry born at birthNs (nanoseconds since the epoch) is still too young for this pass.
bool isYoung(qint64 birthNs);
