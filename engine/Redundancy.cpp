#include "engine/Redundancy.h"

#include "common/Paths.h"
#include "engine/ItemListing.h"
#include "engine/PassLog.h"
#include "engine/RemoveTree.h"
#include "platform/Trash.h"

#include <QFileInfo>

void handleRedundant(const PassPlan &plan, const SourceTree &source)
{
    const TaskSetting::Redundance &mode = plan.task.setting.redundance;
    if (mode.notDel || (!mode.atOnce && !mode.recycle))
        return;
    const QString &copyRoot = plan.task.savePath;
    const QString &sourceRoot = plan.task.targetPath;
    // A source that is not there (a drive unplugged, a share offline) lists nothing; taking that
    // for "everything was deleted" would empty the whole copy folder. Gone since the pass began,
    // the pass could not finish its job.
    if (!plan.usableRoots || !isDir(copyRoot))
        return;
    if (!isDir(sourceRoot) || !QFileInfo(sourceRoot).isReadable()) {
        if (plan.log)
            plan.log->failPass(Reason::SourceUnreadable, sourceRoot);
        return;
    }

    const int rootLength = int(copyRoot.size());
    // The copy folder is walked once against the source's own indexes, holding only what is
    // redundant. Only the outermost redundant folders, and only the files outside all of them, are
    // handled: a deleted source folder costs one removal (or one trash item), whatever it held, and
    // is not walked into.
    QStringList looseFiles;
    QStringList outerDirs;
    QString counterpart = sourceRoot; // one buffer for every item's source path
    visitItems(copyRoot, [&](const QString &copyPath, ItemKind kind) {
        counterpart.truncate(sourceRoot.size());
        counterpart.append(QStringView(copyPath).mid(rootLength));
        // What the walk could not read, or lies below a folder it could not list, stays.
        const bool present = source.keeps(counterpart, kind != ItemKind::File);
        if (!present)
            (kind == ItemKind::File ? looseFiles : outerDirs).append(copyPath);
        return present;
    });

    const QStringList items = looseFiles + outerDirs;
    if (plan.log)
        plan.log->beginPhase(Phase::Redundant, items.size());
    for (const QString &item : items) {
        const bool gone = mode.atOnce ? removeTree(item) : moveToTrash(item);
        if (!plan.log)
            continue;
        if (gone)
            plan.log->step(item);
        else
            plan.log->notBackedUp(item, mode.atOnce ? Operation::Remove : Operation::Trash);
    }
}
