#include "engine/Redundancy.h"

#include "engine/CopyFolders.h"
#include "engine/ItemListing.h"
#include "engine/PassLog.h"
#include "engine/Roots.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"
#include "platform/Trash.h"

#include <memory>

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
    // The items come sorted by path: those of one folder one after the other, which is opened once.
    std::unique_ptr<ItemFolder> folder;
    const auto leave = [&folder]() {
        if (folder && folder->openedUp())
            fs::setMode(folder->dir(), folder->modeBefore());
        folder.reset();
    };
    for (const RedundantItem &item : list.items) {
        const QByteArray parent = parentOfRel(item.rel);
        if (!folder || folder->rel() != parent) {
            leave();
            if (auto dir = openWalkedFolder(root, rootStatus.dev, parent))
                folder = std::make_unique<ItemFolder>(std::move(dir), parent, rootStatus.dev);
        }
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
