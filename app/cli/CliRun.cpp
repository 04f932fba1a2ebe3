// run: one pass of a stored task on the engine's own worker, with its progress on a terminal.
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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace {

// "正在复制 37% 1234/5000 12.3 MB / 45.6 MB": the percentage and counts where the phase knows its totals.
QString progressText(const PassProgress &p)
{
    QString text = textOf(p.phase, chosenLanguage());
    // Bytes decide the percentage where their total is known, items otherwise. Rounding down keeps
    // 100% for the end: 999 of 1000 bytes is 99.9 and shows 99%. The test for a total above zero
    // also prevents a division by zero.
    if (p.bytesTotal > 0)
        text += QStringLiteral(" %1%").arg(int(std::floor(100.0 * double(p.bytesDone) / double(p.bytesTotal))));
    else if (p.itemsTotal > 0)
        text += QStringLiteral(" %1%").arg(int(std::floor(100.0 * double(p.itemsDone) / double(p.itemsTotal))));
    if (p.itemsTotal > 0)
        text += QStringLiteral("  %1/%2").arg(p.itemsDone).arg(p.itemsTotal);
    else if (p.itemsDone > 0)
        text += QStringLiteral("  %1").arg(p.itemsDone);
    if (p.bytesTotal > 0)
        text += QStringLiteral("  %1 / %2").arg(byteText(p.bytesDone), byteText(p.bytesTotal));
    return text;
}

} // namespace

// Starts the pass, then keeps this thread in the event loop until the run reports its end.
// Progress, the report and the stop request all pass through that loop.
int runTask(const TaskRecord &stored, const CliCommand &command)
{
    const std::atomic<bool> &signalled = stopOnSignals();
    TaskRun run(stored.id);
    if (!takeTaskLock(run))
        return run.inUseElsewhere() ? exitcode::busy : exitcode::failed;

    // A copy, so that the choices for this run leave the caller's record as it was.
    TaskRecord task = stored;
    // As the window's row offers it: full for a task never backed up, differential otherwise.
    task.fullScan = command.full || (!command.diff && task.lastTime == 0);
    // Exactly one of the two is set; if the command asks for both, full wins.
    task.diffScan = !task.fullScan;
    task.allowDeletions = command.allowDeletions;

    ProgressLine progress;
    PassReport report;
    // Stands until a report arrives, so a run that ends without one exits as failed.
    report.outcome = Outcome::Failed;
    QElapsedTimer clock;
    // With qApp as the context, signals emitted on another thread are queued to this one. The
    // lambdas can therefore write to the locals here without a lock.
    QObject::connect(&run, &TaskRun::progressed, qApp,
                     [&](int, const PassProgress &p) { progress.show(progressText(p)); });
    QObject::connect(&run, &TaskRun::passReported, qApp, [&](int, const PassReport &r) { report = r; });
    QObject::connect(&run, &TaskRun::runEnded, qApp, &QCoreApplication::quit);
    QTimer poll;
    // The signal handler only raises a flag and cannot wake the event loop, so the timer looks at
    // it every 100 ms and passes the request on. It repeats the request at each tick until the
    // loop ends.
    QObject::connect(&poll, &QTimer::timeout, &run, [&]() {
        if (signalled)
            run.requestStop();
    });
    poll.start(100);
    clock.start();
    // Started only after all connections are made, or an early report or the end could be missed
    // and the loop below would never quit.
    if (!run.start(task, false))
        return exitcode::busy;
    QCoreApplication::exec();
    run.stop();
    progress.end();

    printItems(report);
    // The seventh field is the elapsed time in seconds with three decimals: 1534 ms prints as
    // 1.534.
    printItem({outcomeField(report.outcome), QByteArray::number(report.newItems), QByteArray::number(report.changedItems),
               QByteArray::number(report.deletedItems), QByteArray::number(report.bytesCopied),
               QByteArray::number(report.failedCount), QByteArray::number(double(clock.elapsed()) / 1000.0, 'f', 3),
               skippedField(report.skipped)});
    return exitCodeOf(report.outcome);
}
