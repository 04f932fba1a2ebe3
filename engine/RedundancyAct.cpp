#include "engine/Redundancy.h"

#include "engine/CopyFolders.h"
#include "engine/ItemListing.h"
#include "engine/PassLog.h"
#include "engine/Roots.h"
#include "engine/Threads.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"
#include "platform/Trash.h"

#include <atomic>
#include <memory>
#include <vector>

namespace {

// Unlinks wait on the file system's journal more than on a core: a few run at once.
constexpr int kRemovingThreads = 8;

// The items of one folder, list.items[begin, end), and what became of them.
struct FolderItems {
    size_t begin = 0;
    size_t end = 0;
    RedundancyOutcome outcome;
};

// Deletes or trashes the items of one folder, opened once from root.
void actInFolder(const PassPlan &plan, const RedundancyPlan &list, const std::shared_ptr<const fs::Dir> &root,
                 quint64 rootDev, const QByteArray &copyBytes, FolderItems &group)
{
    RedundancyOutcome &outcome = group.outcome;
    const QByteArray parent = parentOfRel(list.items[group.begin].rel);
    std::unique_ptr<ItemFolder> folder;
    if (auto dir = openWalkedFolder(root, rootDev, parent))
        folder = std::make_unique<ItemFolder>(std::move(dir), parent, rootDev);
    for (size_t k = group.begin; k < group.end; ++k) {
        const RedundantItem &item = list.items[k];
        const QByteArray name = nameOfRel(item.rel);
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
        // Told right after the call, on this thread, so that a failure's cause is its own.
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
    if (folder && folder->openedUp())
        fs::setMode(folder->dir(), folder->modeBefore());
}

} // namespace

RedundancyOutcome actOnRedundant(const PassPlan &plan, const RedundancyPlan &list)
{
    RedundancyOutcome outcome;
    outcome.refusedForeignLink = list.refusedForeignLink;
    outcome.updated = list.updated;
    if (list.keptWithoutTrash > 0 && plan.log)
        plan.log->warnPass(QStringLiteral("备份目录在服务器上，没有回收站：多余的 %1 项已保留").arg(list.keptWithoutTrash));
    if (!list.ready || !list.act || list.items.empty())
        return outcome;
    const auto root = std::make_shared<const fs::Dir>(openRoot(plan.task.savePath, plan.remote.get()));
    fs::Status rootStatus;
    if (!root->isOpen() || !fs::statOf(*root, rootStatus))
        return outcome;
    if (plan.log)
        plan.log->expect(qint64(list.items.size()), 0);
    const QByteArray copyBytes = fs::encodePath(plan.task.savePath);
    // The items come sorted by path: those of one folder one after the other, which one thread opens
    // once and gives its mode back when done. Different folders go side by side.
    std::vector<FolderItems> groups;
    for (size_t k = 0; k < list.items.size(); ++k) {
        if (groups.empty() || parentOfRel(list.items[k].rel) != parentOfRel(list.items[groups.back().begin].rel))
            groups.push_back({k, k, {}});
        groups.back().end = k + 1;
    }
    std::atomic<size_t> next{0};
    // A server's folders share one connection: there the items go one after another.
    runOnThreads(plan.remoteCopy ? 1 : kRemovingThreads, [&]() {
        for (size_t g = next++; g < groups.size(); g = next++)
            actInFolder(plan, list, root, rootStatus.dev, copyBytes, groups[g]);
    });
    // Summed in the list's order, so that the failed items named are its first ones.
    for (const FolderItems &group : groups) {
        outcome.handled += group.outcome.handled;
        outcome.handledEntries += group.outcome.handledEntries;
        outcome.failed += group.outcome.failed;
        for (const QString &path : group.outcome.failedItems) {
            if (outcome.failedItems.size() < kMaxFailedItems)
                outcome.failedItems.append(path);
        }
    }
    return outcome;
}
