#include "engine/ItemListing.h"

#include "engine/Listing.h"
#include "engine/Threads.h"
#include "platform/Identity.h"


#include <algorithm>
#include <utility>
#include <vector>

ItemFolder::ItemFolder(std::shared_ptr<const fs::Dir> dir, QByteArray rel, quint64 dev)
    : handle(std::move(dir)), path(std::move(rel)), device(dev)
{
}

bool ItemFolder::openUp()
{
    if (restore || currentUserId() == 0)
        return true;
    fs::Status st;
    if (!fs::statOf(*handle, st))
        return false;
    if ((st.mode & 0700) == 0700)
        return true;
    if (!fs::setMode(*handle, st.mode | 0700))
        return false;
    restore = true;
    before = st.mode;
    return true;
}

void ItemFolder::openedUpAlready(quint32 mode)
{
    restore = true;
    before = mode;
}

namespace {

// A folder still to be read: its parent open, its own name.
struct PendingFolder {
    std::shared_ptr<const fs::Dir> parent;
    QByteArray name;
    QByteArray rel;
    quint64 dev;
};

// The walk's threads: a stack of folders still to be read, taken last first so that the open
// parents stay few.
class ItemWalk
{
public:
    explicit ItemWalk(const std::function<void(ItemFolder &, std::vector<Item> &)> &visit) : visit(visit) {}

    void run(const std::shared_ptr<const fs::Dir> &root)
    {
        fs::Status st;
        if (!fs::statOf(*root, st))
            return;
        ItemFolder top(root, QByteArray(), st.dev);
        std::vector<PendingFolder> found;
        read(top, found);
        // A server's folders cost their readers round trips, not processor time: as many threads on
        // any number of cores.
        workThroughStack(std::move(found), coreThreads(),
                         [this](PendingFolder &next, std::vector<PendingFolder> &more) { open(next, more); },
                         root->remote() ? kServerThreads : 0);
    }

private:
    // A folder on a server costs its reader a few round trips and no processor: more are read at once.
    static constexpr int kServerThreads = 16;

    // Opens the folder next names and reads it, the folders found in it going to found.
    void open(PendingFolder &next, std::vector<PendingFolder> &found)
    {
        fs::Dir dir = fs::openFolderAt(*next.parent, next.name, fs::Follow::Never);
        bool openedUp = false;
        fs::Status st;
        if (!dir.isOpen() && fs::lastFailure() == fs::Failure::Permission && currentUserId() != 0
            && fs::statAt(*next.parent, next.name, fs::Follow::Never, st) && st.type == fs::Type::Dir
            && fs::setModeAt(*next.parent, next.name, st.mode | 0700)) {
            // A folder its owner cannot read or enter: opened up while the walk works in it.
            dir = fs::openFolderAt(*next.parent, next.name, fs::Follow::Never);
            openedUp = true;
        }
        next.parent.reset();
        fs::Status now;
        if (!dir.isOpen() || !fs::statOf(dir, now) || now.dev != next.dev || fs::isMountRoot(dir)) {
            if (dir.isOpen() && openedUp)
                fs::setMode(dir, st.mode);
            return;
        }
        ItemFolder folder(std::make_shared<const fs::Dir>(std::move(dir)), std::move(next.rel), next.dev);
        if (openedUp)
            folder.openedUpAlready(st.mode);
        read(folder, found);
    }

    void read(ItemFolder &folder, std::vector<PendingFolder> &found)
    {
        std::vector<Item> items;
        fs::readNames(folder.dir(), [&items](QByteArrayView name, fs::Type) { items.push_back({name.toByteArray(), {}, false, false}); });
        for (Item &item : items) {
            if (!fs::statAt(folder.dir(), item.name, fs::Follow::Never, item.status))
                continue;
            if (item.status.type == fs::Type::Link) {
                fs::Status target;
                item.folderLink = fs::statAt(folder.dir(), item.name, fs::Follow::Link, target) && target.type == fs::Type::Dir;
            }
        }
        // Entries gone since the listing have no status and no business here.
        items.erase(std::remove_if(items.begin(), items.end(), [](const Item &i) { return i.status.type == fs::Type::None; }),
                    items.end());
        visit(folder, items);
        for (Item &item : items) {
            if (item.enter && item.status.type == fs::Type::Dir && item.status.dev == folder.dev()) {
                QByteArray rel = folder.rel().isEmpty() ? item.name : folder.rel() + '/' + item.name;
                found.push_back({folder.shared(), std::move(item.name), std::move(rel), folder.dev()});
            }
        }
        if (folder.openedUp())
            fs::setMode(folder.dir(), folder.modeBefore());
    }

    const std::function<void(ItemFolder &, std::vector<Item> &)> &visit;
};

} // namespace

std::shared_ptr<const fs::Dir> openWalkedFolder(const std::shared_ptr<const fs::Dir> &root, quint64 dev,
                                                const QByteArray &rel)
{
    std::shared_ptr<const fs::Dir> at = root;
    if (rel.isEmpty())
        return at;
    for (const QByteArray &name : rel.split('/')) {
        fs::Dir next = fs::openFolderAt(*at, name, fs::Follow::Never);
        fs::Status st;
        if (!next.isOpen() && fs::lastFailure() == fs::Failure::Permission && currentUserId() != 0
            && fs::statAt(*at, name, fs::Follow::Never, st) && st.type == fs::Type::Dir
            && fs::setModeAt(*at, name, st.mode | 0700)) {
            next = fs::openFolderAt(*at, name, fs::Follow::Never);
            if (next.isOpen())
                fs::setMode(next, st.mode);
        }
        fs::Status now;
        if (!next.isOpen() || !fs::statOf(next, now) || now.dev != dev || fs::isMountRoot(next))
            return nullptr;
        at = std::make_shared<const fs::Dir>(std::move(next));
    }
    return at;
}

QByteArray parentOfRel(const QByteArray &rel)
{
    const qsizetype slash = rel.lastIndexOf('/');
    return slash < 0 ? QByteArray() : rel.left(slash);
}

QByteArray nameOfRel(const QByteArray &rel)
{
    return rel.mid(rel.lastIndexOf('/') + 1);
}

void walkItems(const std::shared_ptr<const fs::Dir> &root,
               const std::function<void(ItemFolder &folder, std::vector<Item> &items)> &visit)
{
    if (root && root->isOpen())
        ItemWalk(visit).run(root);
}
