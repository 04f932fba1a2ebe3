#include "engine/Moves.h"

#include "engine/Comparison.h"
#include "engine/CopyFolders.h"
#include "engine/Copying.h"
#include "engine/Digest.h"
#include "engine/FileStamp.h"
#include "engine/ItemListing.h"
#include "engine/Roots.h"
#include "engine/Snapshot.h"
#include "platform/FileSystem.h"

#include <QSet>

#include <algorithm>
#include <memory>

bool MovedPaths::before(const QByteArray &rel, QByteArray &from, qint64 *changedNs) const
{
    const auto file = files.constFind(rel);
    if (file != files.cend()) {
        from = file->from;
        if (changedNs)
            *changedNs = file->changedNs;
        return true;
    }
    // The deepest renamed folder the item lies in: a folder renamed inside one renamed too is its own.
    for (qsizetype end = rel.size(); end > 0; end = rel.lastIndexOf('/', end - 1)) {
        const auto dir = dirs.constFind(rel.left(end));
        if (dir != dirs.cend()) {
            from = *dir + rel.mid(end);
            return true;
        }
        if (end == 0)
            break;
    }
    return false;
}

namespace {

using Identity = QPair<quint64, quint64>;

// A gone row and the one new entry it may have become.
struct Pair {
    const GoneRow *row = nullptr;
    qint32 entry = -1;
    QByteArray to; // the entry's path below the roots
};

// Whether the copy file st is what the row says its source was: the copy keeps the source's size and
// modification time.
bool asTheRowSays(const fs::Status &st, const GoneRow &row)
{
    const FileStamp s = stampOf(st);
    return st.type == fs::Type::File && s.fileSize == row.fileSize && s.editTime == row.editTime;
}

class CopyMoves
{
public:
    CopyMoves(const PassPlan &plan, const SourceTree &source, std::shared_ptr<const fs::Dir> root, quint64 dev)
        : plan(plan), source(source), root(std::move(root)), dev(dev),
          folders(plan.task.savePath, false, rightsOf(source), plan.remote.get())
    {
    }

    // Where the copy of the old path rel stands now, after the folders renamed so far.
    QByteArray current(const QByteArray &rel) const
    {
        for (qsizetype end = rel.size(); end > 0; end = rel.lastIndexOf('/', end - 1)) {
            const auto it = renamed.constFind(rel.left(end));
            if (it != renamed.cend())
                return *it + rel.mid(end);
            if (end == 0)
                break;
        }
        return rel;
    }

    // Renames the copy at from to to; for a file, changedNs gets its status-change time before.
    bool rename(const QByteArray &from, const QByteArray &to, const GoneRow &row, qint64 &changedNs)
    {
        const std::shared_ptr<const fs::Dir> fromParent = openWalkedFolder(root, dev, parentOfRel(from));
        if (!fromParent)
            return false;
        const QByteArray name = nameOfRel(from);
        fs::Status st;
        if (!fs::statAt(*fromParent, name, fs::Follow::Never, st) || st.dev != dev)
            return false;
        if (row.isFile) {
            if (!asTheRowSays(st, row))
                return false;
        } else {
            // A mount inside would go along with its folder.
            const fs::Dir dir = fs::openFolderAt(*fromParent, name, fs::Follow::Never);
            fs::Status now;
            if (st.type != fs::Type::Dir || !dir.isOpen() || !fs::statOf(dir, now) || now.ino != st.ino
                || fs::isMountRoot(dir) || fs::holdsMount(dir))
                return false;
        }
        changedNs = st.changedNs;
        const std::shared_ptr<const fs::Dir> toParent = folders.folder(parentOfRel(to));
        fs::Status there;
        if (!toParent || !fs::statOf(*toParent, there) || there.dev != dev || fs::isMountRoot(*toParent))
            return false;
        ItemFolder opened(fromParent, parentOfRel(from), dev);
        const bool done = opened.openUp() && fs::renameAt(*fromParent, name, *toParent, nameOfRel(to), false);
        if (opened.openedUp())
            fs::setMode(opened.dir(), opened.modeBefore());
        if (done && !row.isFile)
            renamed.insert(row.rel, to);
        return done;
    }

    // Whether the copy of a file that came along with its folder is what its row says.
    bool cameAlong(const QByteArray &at, const GoneRow &row)
    {
        const QByteArray parent = parentOfRel(at);
        if (!checked || checkedRel != parent) {
            checked = openWalkedFolder(root, dev, parent);
            checkedRel = parent;
        }
        fs::Status st;
        return checked && fs::statAt(*checked, nameOfRel(at), fs::Follow::Never, st) && asTheRowSays(st, row);
    }

    void finish() { folders.finish(); }

private:
    const PassPlan &plan;
    const SourceTree &source;
    const std::shared_ptr<const fs::Dir> root;
    const quint64 dev;
    CopyFolders folders;
    QHash<QByteArray, QByteArray> renamed; // old folder path -> where it stands now
    std::shared_ptr<const fs::Dir> checked;
    QByteArray checkedRel;
};

// The new entries by identity; one shared by two entries (a hard link, a folder reached twice) is
// no one entry's and pairs with nothing.
QHash<Identity, qint32> newByIdentity(const SourceTree &source, const ChangeSets &changes)
{
    QHash<Identity, qint32> by;
    const auto add = [&](qint32 i) {
        const TreeEntry &e = source.entry(i);
        if (e.ino == 0 || (e.flags & entryflag::ThroughLink))
            return;
        const Identity id{e.dev, e.ino};
        by[id] = by.contains(id) ? -1 : i;
    };
    for (const qint32 i : changes.newFiles)
        add(i);
    for (const qint32 i : changes.newDirs)
        add(i);
    return by;
}

// Whether the new entry i is what row was, moved: the same kind, size and modification time, and in
// MD5 mode the same content.
bool samePastMove(const PassPlan &plan, const SourceTree &source, const GoneRow &row, qint32 i)
{
    const TreeEntry &e = source.entry(i);
    if (e.isDir == row.isFile)
        return false;
    if (e.isDir)
        return true;
    if (e.stamp.fileSize != row.fileSize || e.stamp.editTime != row.editTime)
        return false;
    if (!plan.md5Mode)
        return true;
    const QByteArray stored = QByteArray::fromHex(row.md5);
    return row.md5.size() == 32 && fileDigest(source.rootBytes() + '/' + source.relativePath(i)) == stored;
}

void filterOut(std::vector<qint32> &entries, const QSet<qint32> &gone)
{
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](qint32 i) { return gone.contains(i); }),
                  entries.end());
}

} // namespace

int moveWithinCopy(const PassPlan &plan, const SourceTree &source, ChangeSets &changes, PassResult &summary,
                   SnapshotWriter &writer, const std::atomic<bool> &stop, MovedPaths *moved)
{
    if (!plan.usableRoots || changes.goneRows.empty() || (changes.newFiles.empty() && changes.newDirs.empty()))
        return 0;
    const QHash<Identity, qint32> byIdentity = newByIdentity(source, changes);
    // A row is one entry's too: two gone rows of one identity (hard links) pair with nothing.
    QHash<Identity, int> goneCount;
    for (const GoneRow &row : changes.goneRows)
        ++goneCount[Identity{row.dev, row.ino}];
    std::vector<Pair> dirs;
    std::vector<Pair> files;
    for (const GoneRow &row : changes.goneRows) {
        const Identity id{row.dev, row.ino};
        const qint32 i = byIdentity.value(id, -1);
        if (i < 0 || goneCount.value(id) != 1 || stop)
            continue;
        if (samePastMove(plan, source, row, i))
            (row.isFile ? files : dirs).push_back({&row, i, source.relativePath(i)});
    }
    if (dirs.empty() && files.empty())
        return 0;
    const auto root = std::make_shared<const fs::Dir>(openRoot(plan.task.savePath, plan.remote.get()));
    fs::Status rootStatus;
    if (!root->isOpen() || !fs::statOf(*root, rootStatus))
        return 0;
    // By new path: a folder's new place is made (or renamed into place) before what goes into it.
    const auto byNewPath = [](const Pair &a, const Pair &b) { return a.to < b.to; };
    std::sort(dirs.begin(), dirs.end(), byNewPath);
    std::sort(files.begin(), files.end(), byNewPath);

    CopyMoves copy(plan, source, root, rootStatus.dev);
    std::vector<ChangedEntry> movedRows;
    QSet<qint64> movedIds;
    QSet<qint32> movedEntries;
    const QString sourceRoot = plan.task.targetPath + QLatin1Char('/');
    const auto take = [&](const Pair &p, bool renamedHere) {
        movedRows.push_back({p.entry, p.row->id});
        movedIds.insert(p.row->id);
        movedEntries.insert(p.entry);
        if (renamedHere && summary.movedTo.size() < kSummaryCap) {
            summary.movedFrom.append(sourceRoot + fs::decodeName(p.row->rel));
            summary.movedTo.append(source.path(p.entry));
            summary.movedIsDir.append(!p.row->isFile);
        }
    };
    for (const bool folders : {true, false}) {
        for (const Pair &p : folders ? dirs : files) {
            if (stop)
                break;
            const QByteArray at = copy.current(p.row->rel);
            if (at == p.to) {
                // Came along with a folder renamed before it.
                if (folders || copy.cameAlong(at, *p.row))
                    take(p, false);
                continue;
            }
            qint64 changedNs = 0;
            if (!copy.rename(at, p.to, *p.row, changedNs))
                continue;
            take(p, true);
            if (moved && folders)
                moved->dirs.insert(p.to, p.row->rel);
            else if (moved)
                moved->files.insert(p.to, {p.row->rel, changedNs});
        }
    }
    copy.finish();
    if (movedRows.empty())
        return 0;
    writer.writeMovedRows(movedRows, source);
    changes.deletedRows.erase(std::remove_if(changes.deletedRows.begin(), changes.deletedRows.end(),
                                             [&](qint64 id) { return movedIds.contains(id); }),
                              changes.deletedRows.end());
    filterOut(changes.newFiles, movedEntries);
    filterOut(changes.newDirs, movedEntries);
    // The summary's new entries are those still to be copied.
    if (!plan.task.fullScan) {
        const auto refill = [&](const std::vector<qint32> &entries, QStringList &out) {
            out.clear();
            for (size_t k = 0; k < entries.size() && k < size_t(kSummaryCap); ++k)
                out.append(source.path(entries[k]));
        };
        refill(changes.newFiles, summary.newFiles);
        refill(changes.newDirs, summary.newDirs);
    }
    return int(movedRows.size());
}
