/*
 * Tests move time by adding to an offset under one mutex; advance wakes the waiters, which then
 * compare the due time with the shifted clock again.
 */
#include "MockClock.h"

#include <QDateTime>

#include <chrono>

MockClock::MockClock() : previous(setInstance(this))
{
}

MockClock::~MockClock()
{
    setInstance(previous);
}

void MockClock::advance(qint64 msecs)
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        offset += msecs;
    }
    moved.notify_all();
}

qint64 MockClock::now() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return QDateTime::currentMSecsSinceEpoch() + offset;
}

void MockClock::wait(qint64 dueMSecs, const std::atomic<bool> &stop) const
{
    // Adds up the time itself, since now() would lock the same mutex again.
    std::unique_lock<std::mutex> locker(mutex);
    // Short real steps: a stop raised without notice is still seen at once.
    while (!stop && QDateTime::currentMSecsSinceEpoch() + offset < dueMSecs)
        moved.wait_for(locker, std::chrono::milliseconds(20));
}
