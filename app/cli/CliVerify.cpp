// verify: reads the task's copy folder back, with progress on a terminal, and names what it found.
#include "app/cli/CliCommands.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliReport.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/StopSignal.h"
#include "app/cli/TaskInUse.h"
#include "common/ByteText.h"
#include "engine/TaskRun.h"
#include "engine/Verify.h"

#include <atomic>

int verifyCopy(const TaskRecord &task, const CliCommand &command)
{
    const std::atomic<bool> &stopRequested = stopOnSignals();
    TaskRun run(task.id);
    if (!takeTaskLock(run))
        return run.inUseElsewhere() ? exitcode::busy : exitcode::failed;

    ProgressLine progress;
    bool kept = false;
    const VerifyOutcome out = run.verify(VerifyRequest{task, command.percent}, stopRequested,
                                         [&progress](const PassProgress &p) {
                                             progress.show(say("校验中 %1/%2 个文件，%3 / %4",
                                                               "verifying %1/%2 files, %3 / %4")
                                                               .arg(p.itemsDone)
                                                               .arg(p.itemsTotal)
                                                               .arg(byteText(p.bytesDone), byteText(p.bytesTotal)));
                                         },
                                         &kept);
    progress.end();
    if (!kept)
        printMessage(say("无法把这次校验写入任务的记录", "cannot add this verify to the task's history"));

    // Each damaged copy and each source changed in place on a line of its own, then the result:
    // outcome, files read, their bytes, copies mended, bytes written, the share and of how many.
    printItems(out.report);
    printItem({outcomeField(out.report.outcome), QByteArray::number(out.checked), QByteArray::number(out.checkedBytes),
               QByteArray::number(out.report.changedItems), QByteArray::number(out.report.bytesCopied),
               QByteArray::number(out.share + 1) + '/' + QByteArray::number(out.shares)});
    return exitCodeOf(out.report.outcome);
}
