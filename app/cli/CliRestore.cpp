// restore: brings a file or folder back from the copy folder or a version, with progress on a terminal.
#include "app/cli/CliCommands.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliReport.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/StopSignal.h"
#include "app/cli/TaskInUse.h"
#include "common/ByteText.h"
#include "engine/Restore.h"
#include "engine/TaskRun.h"
#include "store/DatabaseNames.h"

#include <QDir>

#include <atomic>

// Checks the path, the version and the target folder before the lock is taken, so a wrong command
// ends without waiting for it. Under the lock it plans first and then restores by that plan.
int restoreItems(const TaskRecord &task, const CliCommand &command)
{
    QString relative;
    if (!sourceRelativePath(command, task.targetPath, relative))
        return exitcode::usage;
    QList<RestorePoint> points;
    loadRestorePoints(task, kMainDatabase, points);
    const int point = findRestorePoint(points, command.version);
    // A negative index means no point matched. An empty version asks for the copy folder, hence
    // the two messages.
    if (point < 0) {
        printMessage(command.version.isEmpty()
                         ? say("任务的备份目录不是完整路径", "the task's copy folder is no absolute path")
                         : say("任务没有名为 %1 的版本（qinglange-cli versions 列出版本）",
                               "the task has no version %1 (qinglange-cli versions lists them)")
                               .arg(command.version));
        return exitcode::usage;
    }
    RestoreRequest request;
    request.point = points.at(point);
    request.items = {relative};
    // Without a target folder in the command, the item goes back to its own place below the task's
    // source folder. With one, the source folder's paths are not kept and the item goes into that
    // folder.
    request.keepPaths = command.to.isEmpty();
    request.target = request.keepPaths ? task.targetPath : command.to;
    request.existing = command.existing;
    request.keptRoots = {task.savePath, task.setting.version.saveDir};
    // Only a folder named in the command is made here, with any missing parents.
    if (!request.keepPaths && !QDir().mkpath(request.target)) {
        printMessage(say("无法建立文件夹：%1", "cannot make the folder %1").arg(request.target));
        return exitcode::failed;
    }

    const std::atomic<bool> &stopRequested = stopOnSignals();
    TaskRun run(task.id);
    if (!takeTaskLock(run))
        return run.inUseElsewhere() ? exitcode::busy : exitcode::failed;

    ProgressLine progress;
    progress.show(say("正在统计要恢复的文件…", "finding what to restore…"));
    // Planned while the lock is held, so that no other holder of the lock runs the task between
    // plan and restore. The same stop flag goes to both steps.
    const RestorePlan plan = planRestore(request, stopRequested);
    bool kept = false;
    // The callback holds progress by reference, so progress has to outlive this call.
    const PassReport report = run.restore(plan, stopRequested, [&progress](const PassProgress &p) {
        progress.show(say("恢复中 %1/%2 个文件，%3 / %4", "restoring %1/%2 files, %3 / %4")
                          .arg(p.itemsDone)
                          .arg(p.itemsTotal)
                          .arg(byteText(p.bytesDone), byteText(p.bytesTotal)));
    }, &kept);
    // Clears the progress line before any message, which would otherwise be written onto its end.
    progress.end();
    // A restore that could not be recorded is only reported: the exit code still follows the
    // outcome of the restore itself.
    if (!kept)
        printMessage(say("无法把这次恢复写入任务的记录", "cannot add this restore to the task's history"));

    printItems(report);
    // The closing item has fixed places: outcome, new items, changed items, bytes copied, failed
    // items. Scripts read them by position.
    printItem({outcomeField(report.outcome), QByteArray::number(report.newItems), QByteArray::number(report.changedItems),
               QByteArray::number(report.bytesCopied), QByteArray::number(report.failedCount)});
    return exitCodeOf(report.outcome);
}
