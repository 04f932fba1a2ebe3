#include "engine/Redundancy.h"

#include "common/Paths.h"
#include "engine/CopyFolders.h"
#include "engine/ItemListing.h"
#include "engine/PassLog.h"
#include "engine/Roots.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"
#include "platform/Trash.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

// What the source holds for an item of the copy folder.
struct SourceMatch {
    bool present = false; // the item stays
    bool enter = false;   // its folder is walked: the source's folder is known to its end
    bool known = false;   // rights below are the source's
    fs::Status rights;
};

// The source side of the walk: the pass's walk of the source, by relative path.
class SourceSide
{
public:
    SourceSide(const SourceTree &tree, bool foldsCase) : tree(tree)
    {
        if (!foldsCase)
            return;
        // Two names that differ only in case are one item there: the source's paths are looked up
        // folded as well.
        folding = true;
        for (qint32 i = 0; i < tree.entryCount(); ++i)
            (tree.entry(i).isDir ? foldedDirs : foldedFiles).insert(fs::decodeName(tree.relativePath(i)).toCaseFolded());
    }

    // The source's folder at rel (below both roots), where its items are found by name.
    SourceTree::Place place(QByteArrayView rel) const { return tree.place(rel); }
    // The source's entry name in the folder at place, or -1.
    qint32 findIn(const SourceTree::Place &place, QByteArrayView name) const { return tree.findIn(place, name); }

    // What the source holds for an item of the copy at rel (below both roots) of the kind the copy has
    // there: its entry at, found by findIn; rel is needed only when at is -1.
    SourceMatch match(qint32 at, const QByteArray &rel, bool isDir) const
    {
        // What the walk could not read keeps its copy, and nothing below a folder it could not list
        // (or a link it did not follow) is known.
        constexpr quint8 unknownBelow = entryflag::Unlistable | entryflag::ForeignLink;
        SourceMatch m;
        if (at < 0) {
            if (folding) {
                m.present = (isDir ? foldedDirs : foldedFiles).contains(fs::decodeName(rel).toCaseFolded());
                m.enter = m.present && isDir;
            }
            return m;
        }
        const TreeEntry &e = tree.entry(at);
        m.present = e.isDir == isDir || (e.flags & (unknownBelow | entryflag::Unreadable));
        m.enter = m.present && isDir && e.isDir && !(e.flags & unknownBelow);
        m.known = e.isDir == isDir && !(e.flags & (unknownBelow | entryflag::Unreadable));
        m.rights.mode = e.mode;
        m.rights.uid = e.uid;
        m.rights.gid = e.gid;
        return m;
    }

private:
    const SourceTree &tree;
    bool folding = false;
    QSet<QString> foldedFiles;
    QSet<QString> foldedDirs;
};

// The copy folder as given: a link there owned by someone else than the pass's user could lead the
// deletions anywhere that user chose.
bool isForeignLink(const QString &path)
{
    QString clean = path;
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const fs::Dir parent = fs::openFolder(fs::encodePath(slash <= 0 ? QStringLiteral("/") : clean.left(slash)));
    fs::Status st;
    return fs::statAt(parent, fs::encodePath(clean.mid(slash + 1)), fs::Follow::Never, st) && st.type == fs::Type::Link
        && st.uid != currentUserId() && st.uid != 0;
}

class RedundancyWalk
{
public:
    RedundancyWalk(const PassPlan &plan, const SourceSide &source, const CopyRules &rules, bool giveRights)
        : source(source), rules(rules), giving(giveRights)
    {
        const TaskSetting::Redundance &mode = plan.task.setting.redundance;
        list.act = !mode.notDel && (mode.atOnce || mode.recycle);
        list.remove = list.act && mode.atOnce;
    }

    void visit(ItemFolder &folder, std::vector<Item> &items)
    {
        {
            std::lock_guard<std::mutex> locker(mutex);
            list.copyEntries += qint64(items.size());
            const auto inside = below.find(folder.rel());
            if (inside != below.end()) {
                countInside(folder, items, inside.value());
                below.erase(inside);
                return;
            }
        }
        const SourceTree::Place place = source.place(folder.rel());
        const auto relOf = [&folder](const Item &item) {
            return folder.rel().isEmpty() ? item.name : folder.rel() + '/' + item.name;
        };
        for (Item &item : items) {
            const bool isDir = item.status.type == fs::Type::Dir || item.folderLink;
            // Each item is found by its name in the folder's entries; its path is made only for what
            // is not found that way.
            const qint32 at = source.findIn(place, item.name);
            const QByteArray rel = at < 0 ? relOf(item) : QByteArray();
            const SourceMatch match = source.match(at, rel, isDir);
            if (!match.present) {
                if (list.act)
                    add(item, at < 0 ? rel : relOf(item));
                continue;
            }
            if (item.status.type == fs::Type::Link)
                continue;
            if (match.known)
                giveRights(folder, item, match.rights);
            item.enter = match.enter && item.status.type == fs::Type::Dir;
        }
    }

    RedundancyPlan take()
    {
        for (const RedundantItem &item : list.items) {
            list.entries += item.entries;
            list.bytes += item.bytes;
        }
        return std::move(list);
    }

private:
    // A redundant item is listed; a real folder is walked too, to count what it holds.
    void add(Item &item, const QByteArray &rel)
    {
        const bool dir = item.status.type == fs::Type::Dir;
        std::lock_guard<std::mutex> locker(mutex);
        list.items.push_back({rel, dir, 1, item.status.type == fs::Type::File ? item.status.size : 0});
        if (dir) {
            item.enter = true;
            below.insert(rel, list.items.size() - 1);
        }
    }

    // The entries of a folder below a redundant one count to it; its folders are walked in turn.
    void countInside(const ItemFolder &folder, std::vector<Item> &items, size_t at)
    {
        RedundantItem &owner = list.items[at];
        for (Item &item : items) {
            owner.entries += 1;
            if (item.status.type == fs::Type::File)
                owner.bytes += item.status.size;
            if (item.status.type == fs::Type::Dir) {
                item.enter = true;
                below.insert(folder.rel() + '/' + item.name, at);
            }
        }
    }

    // A change of mode or owner alone in the source reaches the copy as just that.
    void giveRights(const ItemFolder &folder, const Item &item, const fs::Status &src)
    {
        if (!rules.keepModes)
            return;
        const quint32 mode = copyMode(src.mode, rules.keepOwners);
        const bool owner = rules.keepOwners && (item.status.uid != src.uid || item.status.gid != src.gid);
        if (!owner && item.status.mode == mode)
            return;
        if (!giving) {
            std::lock_guard<std::mutex> locker(mutex);
            list.rightsDue = true;
            return;
        }
        bool ok = true;
        if (owner)
            ok = fs::setOwnerAt(folder.dir(), item.name, src.uid, src.gid);
        // The owner given clears setuid and setgid, which the mode sets again; without the owner they
        // are not given at all.
        ok = fs::setModeAt(folder.dir(), item.name, ok ? mode : copyMode(src.mode, false)) && ok;
        std::lock_guard<std::mutex> locker(mutex);
        if (ok)
            ++list.updated;
    }

    const SourceSide &source;
    const CopyRules rules;
    const bool giving;
    std::mutex mutex; // guards list and below
    RedundancyPlan list;
    // Folders below redundant items still to be walked, each with the listed item it belongs to.
    QHash<QByteArray, size_t> below;
};

} // namespace

RedundancyPlan planRedundant(const PassPlan &plan, const SourceTree &source, bool giveRights)
{
    const QString &copyRoot = plan.task.savePath;
    const QString &sourceRoot = plan.task.targetPath;
    // A source that is not there (a drive unplugged, a share offline) lists nothing; taking that
    // for "everything was deleted" would empty the whole copy folder.
    // Gone since the pass began, the pass could not finish its job.
    if (!plan.usableRoots || (!plan.remoteCopy && !isDir(copyRoot)))
        return RedundancyPlan();
    if (!isDir(sourceRoot) || !QFileInfo(sourceRoot).isReadable()) {
        if (plan.log)
            plan.log->failPass(Reason::SourceUnreadable, sourceRoot);
        return RedundancyPlan();
    }
    PassPlan effective = plan;
    bool refused = false;
    if (!plan.remoteCopy && isForeignLink(copyRoot)) {
        refused = true;
        effective.task.setting.redundance.notDel = true;
        if (plan.log)
            plan.log->notBackedUp(copyRoot, Operation::Remove, Reason::ForeignLink);
    }
    const auto root = std::make_shared<const fs::Dir>(openRoot(copyRoot, plan.remote.get()));
    if (!root->isOpen()) {
        RedundancyPlan none;
        none.refusedForeignLink = refused;
        return none;
    }
    CopyRules rules;
    rules.keepOwners = !plan.remoteCopy && currentUserId() == 0;
    // The probes write in the root: a root the pass's user may not write in is opened up for them.
    fs::Status rootNow;
    const bool openedUp = !rules.keepOwners && fs::statOf(*root, rootNow) && (rootNow.mode & 0700) != 0700
        && fs::setMode(*root, rootNow.mode | 0700);
    rules.keepModes = fs::keepsModes(*root);
    const bool folds = fs::foldsCase(*root);
    if (openedUp)
        fs::setMode(*root, rootNow.mode);
    const SourceSide side(source, folds);
    RedundancyWalk walk(effective, side, rules, giveRights);
    walkItems(root, [&walk](ItemFolder &folder, std::vector<Item> &items) { walk.visit(folder, items); });
    RedundancyPlan list = walk.take();
    list.ready = true;
    // A server has no recycle bin: what would go there is kept, and the pass says so.
    if (plan.remoteCopy && list.act && !list.remove) {
        list.act = false;
        list.keptWithoutTrash = list.entries;
    }
    list.refusedForeignLink = refused;
    // By folder, then name: the items of one folder come together.
    std::sort(list.items.begin(), list.items.end(), [](const RedundantItem &a, const RedundantItem &b) {
        const QByteArray pa = parentOfRel(a.rel);
        const QByteArray pb = parentOfRel(b.rel);
        return pa != pb ? pa < pb : a.rel < b.rel;
    });
    return list;
}

RedundancyOutcome handleRedundant(const PassPlan &plan, const SourceTree &source)
{
    if (plan.log)
        plan.log->beginPhase(Phase::Redundant);
    return actOnRedundant(plan, planRedundant(plan, source));
}
