/*
 * Keeps a task's pause request in a small file and turns it into a flag for the running pass. The
 * constructor clears an old request, registers the flag with the pause gate under the address of
 * stop, then starts a thread that looks at the file about every 200 ms. The destructor ends these
 * in turn: thread, gate, file.
 */
#include "engine/PassPause.h"

#include "common/Clock.h"
#include "common/PauseGate.h"

#include <QFile>
#include <QSaveFile>

#include <chrono>

namespace {

QString pausePath(int taskId)
{
    return QStringLiteral("data/task_") + QString::number(taskId) + QStringLiteral(".pause");
}

constexpr int kWatchMSecs = 200;

} // namespace

bool requestPause(int taskId, qint64 untilMSecs)
{
    // Written whole under its name, so that a pass never reads half a request.
    QSaveFile file(pausePath(taskId));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A negative instant is stored as 0, so -5 pauses until resumed.
    file.write(QByteArray::number(qMax<qint64>(0, untilMSecs)));
    return file.commit();
}

bool requestResume(int taskId)
{
    QFile file(pausePath(taskId));
    return !file.exists() || file.remove();
}

qint64 pauseRequestedUntil(int taskId)
{
    QFile file(pausePath(taskId));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 until = file.read(32).trimmed().toLongLong(&ok);
    if (!ok || until < 0)
        return -1;
    // With the clock at 5000, a stored 6000 gives 6000, 5000 gives -1 and 0 stays 0.
    return until == 0 || until > Clock::currentMSecsSinceEpoch() ? until : -1;
}

PassPause::PassPause(int taskId, const std::atomic<bool> &stop) : taskId(taskId), stop(stop)
{
    requestResume(taskId);
    pausegate::enter(&stop, &pausedFlag);
    watcher = std::thread([this]() { watch(); });
}

PassPause::~PassPause()
{
    {
        std::lock_guard<std::mutex> locker(endGuard);
        ending = true;
    }
    // At once: the end of a pass never waits for the watcher's next look.
    endCame.notify_all();
    watcher.join();
    pausegate::leave(&stop);
    requestResume(taskId);
}

void PassPause::watch()
{
    std::unique_lock<std::mutex> locker(endGuard);
    while (!ending) {
        // Unlocked while the file is read, so the destructor can set ending without waiting for
        // the disk.
        locker.unlock();
        pausedFlag = pauseRequestedUntil(taskId) >= 0;
        locker.lock();
        endCame.wait_for(locker, std::chrono::milliseconds(kWatchMSecs), [this]() { return ending; });
    }
}
