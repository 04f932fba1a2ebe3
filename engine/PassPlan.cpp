#include "engine/PassPlan.h"

#include "engine/Roots.h"

PassPlan makePassPlan(const TaskRecord &task)
{
    PassPlan plan;
    plan.task = task;
    plan.filter = makeScanFilter(task);
    plan.usableRoots = isUsableRoot(task.targetPath) && isUsableRoot(task.savePath);
    plan.md5Mode = task.setting.contrast.md5;
    plan.fullCopy = task.fullScan || task.lastTime == 0;
    // The data folder lies in the application folder, the current one.
    plan.fenced = QStringList{task.savePath, task.setting.version.saveDir, QStringLiteral("data")};
    return plan;
}
