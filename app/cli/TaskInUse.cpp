/*
 * Claims a task's lock for a command and explains a failure. Callers ask run.inUseElsewhere()
 * again afterwards to choose between the busy and failed exit codes.
 */
#include "app/cli/TaskInUse.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"
#include "engine/TaskRun.h"

bool takeTaskLock(TaskRun &run)
{
    if (run.claim(1000))
        return true;
    if (!run.inUseElsewhere()) {
        printMessage(say("无法在 data/ 中建立任务锁", "cannot make the task's lock in data/"));
        return false;
    }
    // Reached only when someone else has the lock, so there is a holder to name.
    const TaskLockHolder holder = run.holder();
    const QString by = isCommandLineTool(holder.program) ? say("另一个 qinglange-cli 命令", "another qinglange-cli command")
                                                         : say("青岚鸽备份窗口", "the QingLanGe Backup window");
    printMessage(say("任务 %1 正在由%2运行（进程 %3），请稍后再试", "task %1 is in use by %2 (process %3); try again later")
                     .arg(run.taskId())
                     .arg(by)
                     .arg(holder.pid));
    return false;
}
