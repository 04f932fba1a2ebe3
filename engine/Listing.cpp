#include "engine/Listing.h"
#include "engine/Threads.h"

#include "common/Clock.h"
#include "common/PauseGate.h"
#include "platform/Identity.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

// Entries born less than this long ago are still being written; a later pass takes them.
constexpr qint64 kSettleMSecs = 2000;
// Files modified less than this long before the walk read them are marked Recent.
constexpr qint64 kRecentMSecs = 2000;

// Entries and names are kept in blocks that never move, so that a block filled by one folder stays
// where it is while other threads append theirs.
constexpr qint32 kEntryBlock = 1 << 14;
constexpr quint32 kNameBlock = 1 << 20;

constexpr size_t kRootSeed = 0x9e3779b97f4a7c15ull;

size_t hashName(size_t parentHash, QByteArrayView name)
{
    return qHashBits(name.data(), size_t(name.size()), parentHash);
}

// The hash of a relative path as the index keeps it: each name hashed on the hash of its folder.
size_t hashOfPath(QByteArrayView relative)
{
    size_t h = kRootSeed;
    for (qsizetype from = 0;;) {
        qsizetype slash = relative.indexOf('/', from);
        if (slash < 0)
            slash = relative.size();
        h = hashName(h, relative.sliced(from, slash - from));
        if (slash == relative.size())
            return h;
        from = slash + 1;
    }
}

// The text after the last "." of the name, lower case; empty without a ".".
QString suffixOf(QByteArrayView name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : fs::decodeName(name.sliced(dot + 1)).toLower();
}

} // namespace

struct SourceTree::Store {
    std::vector<std::unique_ptr<TreeEntry[]>> entryBlocks;
    std::vector<std::unique_ptr<char[]>> nameBlocks;
    quint32 nameUsed = kNameBlock; // room used in the last name block
    // The index: (upper hash bits, entry) pairs, open addressing.
    struct Slot {
        quint32 tag = 0;
        qint32 index = -1;
    };
    std::vector<Slot> table;
    size_t mask = 0;

    TreeEntry &at(qint32 i) { return entryBlocks[size_t(i / kEntryBlock)][size_t(i % kEntryBlock)]; }
    const TreeEntry &at(qint32 i) const { return entryBlocks[size_t(i / kEntryBlock)][size_t(i % kEntryBlock)]; }

    quint32 storeName(QByteArrayView name)
    {
        const auto n = quint32(name.size());
        if (nameUsed + n > kNameBlock) {
            nameBlocks.push_back(std::make_unique<char[]>(kNameBlock));
            nameUsed = 0;
        }
        const quint32 at = quint32(nameBlocks.size() - 1) * kNameBlock + nameUsed;
        std::memcpy(nameBlocks.back().get() + nameUsed, name.data(), n);
        nameUsed += n;
        return at;
    }
    QByteArrayView nameOf(const TreeEntry &e) const
    {
        return QByteArrayView(nameBlocks[e.nameAt / kNameBlock].get() + e.nameAt % kNameBlock, e.nameLength);
    }
};

SourceTree::SourceTree() : d(std::make_unique<Store>()) {}
SourceTree::SourceTree(SourceTree &&) noexcept = default;
SourceTree &SourceTree::operator=(SourceTree &&) noexcept = default;
SourceTree::~SourceTree() = default;

const TreeEntry &SourceTree::entry(qint32 i) const
{
    return d->at(i);
}

QByteArrayView SourceTree::name(qint32 i) const
{
    return d->nameOf(d->at(i));
}

void SourceTree::start(const QString &rootText)
{
    root = rootText;
    rootEncoded = fs::encodeName(rootText);
}

qint32 SourceTree::appendChildren(qint32 parent, const std::vector<NewEntry> &children)
{
    const qint32 first = count;
    for (const NewEntry &c : children) {
        if (count % kEntryBlock == 0)
            d->entryBlocks.push_back(std::make_unique<TreeEntry[]>(size_t(kEntryBlock)));
        TreeEntry &e = d->at(count++);
        e.parent = parent;
        e.nameAt = d->storeName(c.name);
        e.nameLength = quint16(c.name.size());
        e.isDir = c.isDir;
        e.flags = c.flags;
        e.stamp = stampOf(c.status);
        e.size = c.isDir ? 0 : c.status.size;
        e.mode = c.status.mode;
        e.uid = c.status.uid;
        e.gid = c.status.gid;
        e.dev = c.status.dev;
        e.ino = c.status.ino;
    }
    if (parent >= 0) {
        d->at(parent).firstChild = quint32(first);
        d->at(parent).childCount = quint32(children.size());
    } else {
        rootFirst = first;
        rootCount = qint32(children.size());
    }
    return first;
}

void SourceTree::setRootListing(bool listed, qint64 entriesBeforeFilters)
{
    listedRoot = listed;
    rootSeen = entriesBeforeFilters;
}

void SourceTree::setFlags(qint32 i, quint8 flags)
{
    d->at(i).flags |= flags;
}

WalkDigests &SourceTree::startDigests(const std::atomic<bool> &stop)
{
    fileDigests = std::make_unique<WalkDigests>(stop);
    return *fileDigests;
}

void SourceTree::finish()
{
    // Orders: files of the root's own listing first, then the folders pre-order, each followed (in
    // the file order) by its own files.
    fileOrder.clear();
    dirOrder.clear();
    const auto filesOf = [this](qint32 first, qint32 n) {
        for (qint32 i = first; i < first + n; ++i) {
            if (!d->at(i).isDir)
                fileOrder.push_back(i);
        }
    };
    filesOf(rootFirst, rootCount);
    std::vector<std::pair<qint32, qint32>> stack; // (next child, end) of each folder on the way down
    stack.emplace_back(rootFirst, rootFirst + rootCount);
    while (!stack.empty()) {
        auto &[next, end] = stack.back();
        while (next < end && !d->at(next).isDir)
            ++next;
        if (next == end) {
            stack.pop_back();
            continue;
        }
        const qint32 dir = next++;
        dirOrder.push_back(dir);
        const TreeEntry &e = d->at(dir);
        filesOf(qint32(e.firstChild), qint32(e.childCount));
        stack.emplace_back(qint32(e.firstChild), qint32(e.firstChild + e.childCount));
    }
    fileOrder.shrink_to_fit();
    dirOrder.shrink_to_fit();

    // The index. A parent lies before its entries, so one pass in entry order knows every parent's
    // hash when it gets to the entries.
    size_t size = 16;
    while (size < size_t(count) * 2)
        size <<= 1;
    d->table.assign(size, Store::Slot());
    d->mask = size - 1;
    std::vector<size_t> hashes(static_cast<size_t>(count));
    for (qint32 i = 0; i < count; ++i) {
        const TreeEntry &e = d->at(i);
        const size_t h = hashName(e.parent < 0 ? kRootSeed : hashes[size_t(e.parent)], d->nameOf(e));
        hashes[size_t(i)] = h;
        size_t pos = h & d->mask;
        while (d->table[pos].index >= 0)
            pos = (pos + 1) & d->mask;
        d->table[pos] = {quint32(h >> 32), i};
    }
}

QByteArray SourceTree::relativePath(qint32 i) const
{
    qsizetype length = -1;
    for (qint32 at = i; at >= 0; at = d->at(at).parent)
        length += d->at(at).nameLength + 1;
    QByteArray out(qMax<qsizetype>(0, length), Qt::Uninitialized);
    char *end = out.data() + out.size();
    for (qint32 at = i; at >= 0; at = d->at(at).parent) {
        const QByteArrayView n = d->nameOf(d->at(at));
        end -= n.size();
        std::memcpy(end, n.data(), size_t(n.size()));
        if (end != out.data())
            *--end = '/';
    }
    return out;
}

QString SourceTree::path(qint32 i) const
{
    return root + QLatin1Char('/') + fs::decodeName(relativePath(i));
}

qint32 SourceTree::find(QByteArrayView relative) const
{
    if (relative.isEmpty() || d->table.empty())
        return -1;
    const size_t h = hashOfPath(relative);
    const auto tag = quint32(h >> 32);
    for (size_t pos = h & d->mask; d->table[pos].index >= 0; pos = (pos + 1) & d->mask) {
        if (d->table[pos].tag != tag)
            continue;
        // The same hash: the names on the way up must be the components from the end.
        qint32 at = d->table[pos].index;
        qsizetype end = relative.size();
        bool same = true;
        while (at >= 0 && same) {
            const QByteArrayView n = d->nameOf(d->at(at));
            const qsizetype begin = end - n.size();
            same = begin >= 0 && relative.sliced(begin, n.size()) == n
                && (d->at(at).parent < 0 ? begin == 0 : begin > 0 && relative.at(begin - 1) == '/');
            end = begin - 1;
            at = d->at(at).parent;
        }
        if (same)
            return d->table[pos].index;
    }
    return -1;
}

SourceTree::Place SourceTree::place(QByteArrayView relative) const
{
    if (relative.isEmpty())
        return {-1, kRootSeed};
    const qint32 at = find(relative);
    if (at < 0 || !d->at(at).isDir)
        return {-2, 0};
    return {at, hashOfPath(relative)};
}

qint32 SourceTree::findIn(const Place &place, QByteArrayView name) const
{
    if (place.entry < -1 || name.isEmpty() || d->table.empty())
        return -1;
    const size_t h = hashName(place.hash, name);
    const auto tag = quint32(h >> 32);
    for (size_t pos = h & d->mask; d->table[pos].index >= 0; pos = (pos + 1) & d->mask) {
        const TreeEntry &e = d->at(d->table[pos].index);
        if (d->table[pos].tag == tag && e.parent == place.entry && d->nameOf(e) == name)
            return d->table[pos].index;
    }
    return -1;
}

qint32 SourceTree::findPath(QStringView absolute) const
{
    if (absolute.size() <= root.size() + 1 || !absolute.startsWith(root) || absolute.at(root.size()) != QLatin1Char('/'))
        return -1;
    return find(fs::encodeName(absolute.mid(root.size() + 1)));
}

bool SourceTree::keeps(QStringView absolute, bool isDir) const
{
    if (absolute.size() <= root.size() + 1 || !absolute.startsWith(root) || absolute.at(root.size()) != QLatin1Char('/'))
        return false;
    const QByteArray relative = fs::encodeName(absolute.mid(root.size() + 1));
    constexpr quint8 unknownBelow = entryflag::Unlistable | entryflag::ForeignLink;
    const qint32 at = find(relative);
    if (at >= 0)
        return d->at(at).isDir == isDir || (d->at(at).flags & (unknownBelow | entryflag::Unreadable));
    // The nearest folder above that the walk has decides: one it listed lost the item; one it could
    // not list may still hold it.
    for (qsizetype slash = relative.lastIndexOf('/'); slash > 0; slash = relative.lastIndexOf('/', slash - 1)) {
        const qint32 above = find(QByteArrayView(relative).first(slash));
        if (above >= 0)
            return d->at(above).isDir && (d->at(above).flags & unknownBelow);
    }
    return false;
}

QStringList SourceTree::filePaths() const
{
    QStringList out;
    out.reserve(qsizetype(fileOrder.size()));
    for (const qint32 i : fileOrder)
        out.append(path(i));
    return out;
}

QStringList SourceTree::dirPaths() const
{
    QStringList out;
    out.reserve(qsizetype(dirOrder.size()));
    for (const qint32 i : dirOrder)
        out.append(path(i));
    return out;
}

FencedFolders FencedFolders::of(const QStringList &paths)
{
    FencedFolders out;
    for (const QString &p : paths) {
        if (p.isEmpty())
            continue;
        const fs::Dir dir = fs::openFolder(fs::encodePath(p));
        fs::Status st;
        if (fs::statOf(dir, st))
            out.ids.emplace_back(st.dev, st.ino);
    }
    return out;
}

bool FencedFolders::contains(quint64 dev, quint64 ino) const
{
    return std::find(ids.cbegin(), ids.cend(), std::make_pair(dev, ino)) != ids.cend();
}

namespace {

// The folders on the way down to one being read, so that a link back to any of them is not walked.
struct Ancestor {
    quint64 dev = 0;
    quint64 ino = 0;
    std::shared_ptr<const Ancestor> up;
};

bool isAncestor(const Ancestor *chain, quint64 dev, quint64 ino)
{
    for (; chain; chain = chain->up.get()) {
        if (chain->dev == dev && chain->ino == ino)
            return true;
    }
    return false;
}

// A folder waiting to be read: its entry, the open folder it lies in and its name there.
struct PendingFolder {
    qint32 entry = -1; // -1: the root
    std::shared_ptr<const fs::Dir> parent;
    QByteArray name;
    QByteArray relative; // below the root, for the exclusion lists
    bool throughLink = false;
    quint64 dev = 0; // as the parent's listing saw it; the opened folder must be the same
    quint64 ino = 0;
    quint64 linkIno = 0; // the link's own inode, when opened through one
    quint64 parentDev = 0;      // the file system of the folder it lies in,
    bool parentByModes = false; // and whether the modes decide access there (fs::accessByModes)
    std::shared_ptr<const Ancestor> chain; // the folders above it
};

// The filter's path lists as relative bytes, so that the walk compares them without making texts.
struct PathLists {
    QSet<QByteArray> dirs;
    QSet<QByteArray> files;

    PathLists(const QString &root, const ScanFilter &filter)
    {
        const QString prefix = root + QLatin1Char('/');
        const auto add = [&](const QStringList &paths, QSet<QByteArray> &out) {
            for (const QString &p : paths) {
                if (p.startsWith(prefix))
                    out.insert(fs::encodeName(QStringView(p).mid(prefix.size())));
            }
        };
        add(filter.excludedDirs, dirs);
        add(filter.excludedFiles, files);
    }
};

class ParallelWalk
{
public:
    ParallelWalk(SourceTree &tree, const ScanFilter &filter, const std::atomic<bool> *stop, const FencedFolders &fenced,
                 WalkDigests *digests)
        : tree(tree), filter(filter), lists(tree.rootText(), filter), stop(stop), fenced(fenced),
          user(currentUserId()), reader(fs::currentReader()), digests(digests)
    {
    }

    void run()
    {
        fs::allowManyOpenFiles();
        std::vector<PendingFolder> root(1);
        workThroughStack(std::move(root), coreThreads(),
                         [this](PendingFolder &folder, std::vector<PendingFolder> &found) {
                             if (stop)
                                 pausegate::holdWhilePaused(*stop);
                             if (!stopped())
                                 read(folder, found);
                         });
    }

private:
    bool stopped() const { return stop && *stop; }

    // The folder opened, with its status in self.
    fs::Dir open(const PendingFolder &folder, fs::Status &self)
    {
        if (folder.entry < 0) {
            fs::Dir dir = fs::openFolder(tree.rootBytes());
            return fs::statOf(dir, self) ? std::move(dir) : fs::Dir();
        }
        fs::Dir dir = fs::openFolderAt(*folder.parent, folder.name,
                                       folder.throughLink ? fs::Follow::Link : fs::Follow::Never);
        // The folder opened must be the one the listing saw, and a link the same link still: a swap in
        // between leads nowhere.
        if (!fs::statOf(dir, self) || self.dev != folder.dev || self.ino != folder.ino)
            return fs::Dir();
        if (folder.throughLink) {
            fs::Status link;
            if (!fs::statAt(*folder.parent, folder.name, fs::Follow::Never, link) || link.type != fs::Type::Link
                || link.ino != folder.linkIno)
                return fs::Dir();
        }
        return dir;
    }

    void read(PendingFolder &folder, std::vector<PendingFolder> &found)
    {
        fs::Status self;
        auto dir = std::make_shared<fs::Dir>(open(folder, self));
        if (!dir->isOpen()) {
            markUnlistable(folder);
            return;
        }
        // Asked again only where a folder lies on another file system than its parent.
        const bool byModes = folder.entry >= 0 && self.dev == folder.parentDev ? folder.parentByModes
                                                                                : fs::accessByModes(*dir);
        std::vector<QByteArray> names;
        const bool listed = fs::readNames(*dir, [&names](QByteArrayView name, fs::Type) {
            names.emplace_back(name.toByteArray());
        });
        if (!listed && names.empty()) {
            markUnlistable(folder);
            return;
        }
        // Every entry of the folder is read after this moment: a file modified less than the window
        // before it may still change within its stamp's second.
        const qint64 recentAfter = Clock::currentMSecsSinceEpoch() - kRecentMSecs;
        auto chain = std::make_shared<Ancestor>(Ancestor{self.dev, self.ino, folder.chain});
        std::vector<SourceTree::NewEntry> children;
        std::vector<PendingFolder> subs; // entry field: position among children until appended
        children.reserve(names.size());
        for (const QByteArray &name : names) {
            SourceTree::NewEntry e;
            e.name = name;
            fs::Status st;
            if (!fs::statAt(*dir, name, fs::Follow::Never, st))
                continue;
            quint64 linkIno = 0;
            if (st.type == fs::Type::Link) {
                linkIno = st.ino;
                const bool trusted = st.uid == user || st.uid == 0;
                if (!fs::statAt(*dir, name, fs::Follow::Link, st))
                    continue; // a link that leads nowhere is no file and no folder
                e.flags |= trusted ? entryflag::ThroughLink : entryflag::ForeignLink;
            }
            if (st.type != fs::Type::File && st.type != fs::Type::Dir)
                continue;
            e.isDir = st.type == fs::Type::Dir;
            e.status = st;
            if (e.isDir && linkIno == 0 && st.dev != self.dev)
                e.flags |= entryflag::MountRoot;
            if (e.isDir) {
                // A link to a folder on the way down (or to the folder itself) is not walked, nor any
                // way into the copy, version or data folder.
                if (isAncestor(chain.get(), st.dev, st.ino) || fenced.contains(st.dev, st.ino))
                    continue;
                if (filter.active && isExcludedDir(folder.relative, e))
                    continue;
                if (e.flags & entryflag::ForeignLink)
                    e.flags |= entryflag::Unlistable;
                else
                    subs.push_back(pendingOf(folder, name, st, linkIno, dir, chain, qint32(children.size()), self, byModes));
            } else {
                if (filter.active && isExcludedFile(folder.relative, e))
                    continue;
                // The status tells most files readable without asking the system for each; a file it
                // does not (another's, one without its owner's read bit, one on a file system that
                // checks access itself) is asked.
                const bool surely = byModes && st.dev == self.dev && fs::surelyReadable(reader, st);
                if (!(e.flags & entryflag::ForeignLink) && !surely && !fs::readableAt(*dir, name))
                    e.flags |= entryflag::Unreadable;
                if (fs::msecsOf(st.modifiedNs) > recentAfter)
                    e.flags |= entryflag::Recent;
            }
            children.push_back(e);
        }
        qint32 first;
        {
            std::lock_guard<std::mutex> locker(treeLock);
            if (folder.entry < 0)
                tree.setRootListing(true, qint64(names.size()));
            else if (!listed)
                tree.setFlags(folder.entry, entryflag::Unlistable);
            first = tree.appendChildren(folder.entry, children);
        }
        for (PendingFolder &s : subs) {
            s.entry += first;
            found.push_back(std::move(s));
        }
        if (digests)
            queueDigests(folder, first, children);
    }

    // Outside the tree's lock: a full queue holds up this folder's thread alone.
    void queueDigests(const PendingFolder &folder, qint32 first, const std::vector<SourceTree::NewEntry> &children)
    {
        const QByteArray prefix = folder.relative.isEmpty() ? tree.rootBytes() + '/'
                                                            : tree.rootBytes() + '/' + folder.relative + '/';
        for (size_t k = 0; k < children.size(); ++k) {
            const SourceTree::NewEntry &c = children[k];
            if (!c.isDir && !(c.flags & (entryflag::Unreadable | entryflag::ForeignLink)))
                digests->add(first + qint32(k), prefix + c.name.toByteArray(), c.status);
        }
    }

    PendingFolder pendingOf(const PendingFolder &folder, const QByteArray &name, const fs::Status &st, quint64 linkIno,
                            const std::shared_ptr<fs::Dir> &dir, const std::shared_ptr<Ancestor> &chain, qint32 at,
                            const fs::Status &self, bool byModes)
    {
        PendingFolder p;
        p.entry = at;
        p.parent = dir;
        p.name = name;
        p.relative = childRelative(folder.relative, name);
        p.throughLink = linkIno != 0;
        p.dev = st.dev;
        p.ino = st.ino;
        p.linkIno = linkIno;
        p.chain = chain;
        p.parentDev = self.dev;
        p.parentByModes = byModes;
        return p;
    }

    static QByteArray childRelative(const QByteArray &relative, QByteArrayView name)
    {
        return relative.isEmpty() ? name.toByteArray() : relative + '/' + name.toByteArray();
    }

    void markUnlistable(const PendingFolder &folder)
    {
        std::lock_guard<std::mutex> locker(treeLock);
        if (folder.entry >= 0)
            tree.setFlags(folder.entry, entryflag::Unlistable);
    }

    // Whether the filters leave the entry e out (counted by kind), or it is too young for this pass.
    bool isExcludedDir(const QByteArray &parentRelative, const SourceTree::NewEntry &e)
    {
        if (!lists.dirs.isEmpty() && lists.dirs.contains(childRelative(parentRelative, e.name)))
            return skip(SkipKind::Path);
        if (filter.excludeHidden && e.name.startsWith('.'))
            return skip(SkipKind::Hidden);
        if (filter.excludeSub)
            return skip(SkipKind::SubFolder);
        return isKeptYoung(parentRelative, e);
    }

    bool isExcludedFile(const QByteArray &parentRelative, const SourceTree::NewEntry &e)
    {
        if (!filter.admitExts.isEmpty() || !filter.excludeExts.isEmpty() || filter.excludeShortcuts) {
            const QString suffix = suffixOf(e.name);
            if (!filter.admitExts.isEmpty() && !filter.admitExts.contains(suffix))
                return skip(SkipKind::Extension);
            if (!filter.excludeExts.isEmpty() && filter.excludeExts.contains(suffix))
                return skip(SkipKind::Extension);
            if (filter.excludeShortcuts && suffix == QLatin1String("lnk"))
                return skip(SkipKind::Shortcut);
        }
        if (!lists.files.isEmpty() && lists.files.contains(childRelative(parentRelative, e.name)))
            return skip(SkipKind::Path);
        if (filter.excludeHidden && e.name.startsWith('.'))
            return skip(SkipKind::Hidden);
        return isKeptYoung(parentRelative, e);
    }

    bool skip(SkipKind kind)
    {
        skipped[int(kind)].fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    // A young entry is left for the settling at the end of the copy.
    bool isKeptYoung(const QByteArray &parentRelative, const SourceTree::NewEntry &e)
    {
        if (!isYoung(e.status.birthNs))
            return false;
        std::lock_guard<std::mutex> locker(treeLock);
        tree.addYoung({childRelative(parentRelative, e.name), e.isDir, e.status.birthNs, stampOf(e.status)});
        return true;
    }

public:
    SkipCounts skippedCounts() const
    {
        SkipCounts counts;
        for (int k = 0; k < kSkipKinds; ++k)
            counts.count[k] = skipped[k].load();
        return counts;
    }

private:
    SourceTree &tree;
    const ScanFilter &filter;
    const PathLists lists;
    const std::atomic<bool> *stop;
    const FencedFolders &fenced;
    const quint32 user;
    const fs::Reader reader;
    WalkDigests *const digests;
    std::mutex treeLock;
    std::atomic<int> skipped[kSkipKinds] = {};
};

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

bool isYoung(qint64 birthNs)
{
    return Clock::currentMSecsSinceEpoch() - fs::msecsOf(birthNs) < kSettleMSecs;
}

SourceTree walkTree(const QString &root, const ScanFilter &filter, const std::atomic<bool> *stop,
                    const FencedFolders &fenced, bool digests)
{
    static const std::atomic<bool> never{false};
    SourceTree tree;
    tree.start(root);
    WalkDigests *reads = digests ? &tree.startDigests(stop ? *stop : never) : nullptr;
    ParallelWalk walk(tree, filter, stop, fenced, reads);
    walk.run();
    tree.setSkipped(walk.skippedCounts());
    tree.finish();
    return tree;
}

bool isExcludedFile(const QString &path, const ScanFilter &filter)
{
    const fs::Status stat = fs::statPath(path);
    if (stat.type != fs::Type::File || isYoung(stat.birthNs))
        return true;
    if (isUnreadable(path))
        return true;
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString lower = dot < 0 ? QString() : name.sliced(dot + 1).toLower();
    if (!filter.admitExts.isEmpty() && !filter.admitExts.contains(lower))
        return true;
    if (!filter.excludeExts.isEmpty() && filter.excludeExts.contains(lower))
        return true;
    if (filter.excludeShortcuts && lower == QLatin1String("lnk"))
        return true;
    if (filter.excludedFiles.contains(path))
        return true;
    return filter.excludeHidden && name.startsWith(QLatin1Char('.'));
}

bool isTransientDir(const QString &path)
{
    const fs::Status stat = fs::statPath(path);
    return stat.type != fs::Type::Dir || isYoung(stat.birthNs);
}

bool isTransientFile(const QString &path)
{
    const fs::Status stat = fs::statPath(path);
    return stat.type != fs::Type::File || isYoung(stat.birthNs);
}

bool isUnreadable(const QString &path)
{
    return !fs::opensForReading(fs::encodePath(path));
}
