#include "engine/PassPlan.h"

#include "engine/RemoteRoots.h"
#include "engine/Roots.h"
#include "remote/SftpUrl.h"

PassPlan makePassPlan(const TaskRecord &task)
{
    PassPlan plan;
    plan.task = task;
    plan.filter = makeScanFilter(task);
    plan.usableRoots = isUsableRoot(task.targetPath) && isUsableCopyRoot(task.savePath);
    plan.remoteCopy = remote::isRemotePath(task.savePath);
    if (plan.remoteCopy || remote::isRemotePath(task.setting.version.saveDir))
        plan.remote = std::make_shared<RemoteRoots>(task.setting.remote);
    plan.md5Mode = task.setting.contrast.md5;
    plan.fullCopy = task.fullScan || task.lastTime == 0;
    // The data folder lies in the application folder, the current one. A folder on a server is never
    // in the source.
    for (const QString &folder : {task.savePath, task.setting.version.saveDir, QStringLiteral("data")}) {
        if (!remote::isRemotePath(folder))
            plan.fenced.append(folder);
    }
    return plan;
}
