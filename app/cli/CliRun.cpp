// run: one pass of a stored task on the engine's own worker, with its progress on a terminal.
#include "app/cli/CliCommands.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "app/cli/TaskInUse.h"
#include "common/Time.h"
#include "engine/StatusKeywords.h"
#include "engine/TaskLock.h"
#include "engine/WorkerBackup.h"
#include "platform/Terminal.h"
#include "store/TaskTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<bool> signalled{false};

void onSignal(int)
{
    signalled = true;
}

// The phase a status keyword begins, as the window's state cell names it.
QString phaseText(const QString &keyword)
{
    if (keyword == keyword::firstBak)
        return say("首次备份计算中", "first backup: listing");
    if (keyword == keyword::updateMd5)
        return say("正在计算MD5", "computing MD5 digests");
    if (keyword == keyword::computing)
        return say("计算中", "comparing");
    if (keyword == keyword::inBackup)
        return say("备份中", "copying");
    return QString();
}

// One line on the terminal that each report rewrites.
class ProgressLine
{
public:
    ProgressLine() : shown(standardErrorIsTerminal()) {}

    void show(const QString &text)
    {
        if (!shown || text.isEmpty())
            return;
        const QByteArray line = "\r\033[K" + text.toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        used = true;
    }
    // Leaves the line, so that what follows starts on a line of its own.
    void end()
    {
        if (used)
            std::fputs("\r\033[K", stderr);
        used = false;
    }

private:
    bool shown;
    bool used = false;
};

} // namespace

int runTask(const TaskRecord &stored, const CliCommand &command)
{
    TaskLock lock(stored.id);
    if (!takeTaskLock(lock, stored.id))
        return lock.heldElsewhere() ? exitcode::busy : exitcode::failed;

    TaskRecord task = stored;
    // As the window's row offers it: full for a task never backed up, differential otherwise.
    task.fullScan = command.full || (!command.diff && task.lastTime == 0);
    task.diffScan = !task.fullScan;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    ProgressLine progress;
    WorkerBackup worker;
    worker.setTask(task);
    worker.setAutoMode(false);
    QElapsedTimer clock;
    QObject::connect(&worker, &WorkerBackup::signalRet, qApp, [&](const MysignalRetType &status) {
        progress.show(phaseText(status.keyword));
        // The end of the pass, stored as the window stores it.
        if (status.keyword == keyword::bakOver)
            storeLastTime(task.id, int(nowSeconds()));
    });
    QObject::connect(&worker, &QThread::finished, qApp, &QCoreApplication::quit);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &worker, [&]() {
        if (signalled)
            worker.requestStop();
    });
    poll.start(100);
    clock.start();
    worker.start();
    QCoreApplication::exec();
    worker.wait();
    progress.end();

    const PassResult r = worker.passResult();
    const PassTotals t = worker.passTotals();
    const bool stopped = signalled;
    printItem({textField(stopped ? say("已取消", "cancelled") : say("成功", "ok")), QByteArray::number(r.count),
               QByteArray::number(t.newFiles), QByteArray::number(t.changedFiles), QByteArray::number(t.deleted),
               QByteArray::number(double(clock.elapsed()) / 1000.0, 'f', 3)});
    return stopped ? exitcode::cancelled : exitcode::ok;
}
