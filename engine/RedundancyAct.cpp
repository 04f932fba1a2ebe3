#include "engine/Redundancy.h"

#include "engine/CopyFolders.h"
#include "engine/ItemListing.h"
#include "engine/PassLog.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"
#include "platform/Trash.h"

#include <memory>

namespace {

// The folder rel below root, opened one name at a time relative to the one before, never through a
// link and never into a folder of another file system or a mount's root: what the walk entered, as
// it stands now. A folder the pass's user cannot enter is opened up for the moment it takes.
std::shared_ptr<const fs::Dir> openPlannedFolder(const std::shared_ptr<const fs::Dir> &root, quint64 dev,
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

QByteArray parentOf(const QByteArray &rel)
{
    const qsizetype slash = rel.lastIndexOf('/');
    return slash < 0 ? QByteArray() : rel.left(slash);
}

QByteArray nameOf(const QByteArray &rel)
{
    return rel.mid(rel.lastIndexOf('/') + 1);
}

} // namespace

RedundancyOutcome actOnRedundant(const PassPlan &plan, const RedundancyPlan &list)
{
    RedundancyOutcome outcome;
    outcome.refusedForeignLink = list.refusedForeignLink;
    outcome.updated = list.updated;
    if (!list.ready || !list.act || list.items.empty())
        return outcome;
    const auto root = std::make_shared<const fs::Dir>(fs::openFolder(fs::encodePath(plan.task.savePath)));
    fs::Status rootStatus;
    if (!root->isOpen() || !fs::statOf(*root, rootStatus))
        return outcome;
    if (plan.log)
        plan.log->expect(qint64(list.items.size()), 0);
    const QByteArray copyBytes = fs::encodePath(plan.task.savePath);
    // The items come sorted by path: those of one folder one after the other, which is opened once.
    std::unique_ptr<ItemFolder> folder;
    const auto leave = [&folder]() {
        if (folder && folder->openedUp())
            fs::setMode(folder->dir(), folder->modeBefore());
        folder.reset();
    };
    for (const RedundantItem &item : list.items) {
        const QByteArray parent = parentOf(item.rel);
        if (!folder || folder->rel() != parent) {
            leave();
            if (auto dir = openPlannedFolder(root, rootStatus.dev, parent))
                folder = std::make_unique<ItemFolder>(std::move(dir), parent, rootStatus.dev);
        }
        const QByteArray name = nameOf(item.rel);
        const QString path = plan.task.savePath + QLatin1Char('/') + fs::decodeName(item.rel);
        // What was listed and is gone since, or lies where the walk would not go now, is left.
        fs::Status now;
        if (!folder || !fs::statAt(folder->dir(), name, fs::Follow::Never, now)) {
            if (plan.log)
                plan.log->step(path);
            continue;
        }
        bool done = false;
        if (folder->openUp()) {
            done = list.remove ? fs::removeTreeAt(folder->dir(), name)
                               : moveToTrashAt(folder->dir(), name, copyBytes + '/' + item.rel);
        }
        // Told right after the call, so that a failure's cause is its own.
        if (plan.log) {
            if (done)
                plan.log->step(path);
            else
                plan.log->notBackedUp(path, list.remove ? Operation::Remove : Operation::Trash);
        }
        if (done) {
            ++outcome.handled;
            outcome.handledEntries += item.entries;
            continue;
        }
        ++outcome.failed;
        if (outcome.failedItems.size() < kMaxFailedItems)
            outcome.failedItems.append(path);
    }
    leave();
    return outcome;
}
