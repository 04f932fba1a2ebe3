/*
 * Static calls go to the installed clock, or to the system's when none is installed, and its
 * virtual now and wait do the work. The pointer is atomic but owns nothing: an installed clock
 * must outlive its use.
 */
#include "common/Clock.h"

#include <QDateTime>
#include <QThread>

std::atomic<Clock *> Clock::instance{nullptr};

namespace {

// The system's clock, when no other is installed.
const Clock &systemClock()
{
    struct System : Clock {
    };
    static const System clock;
    return clock;
}

} // namespace

qint64 Clock::currentMSecsSinceEpoch()
{
    const Clock *c = instance.load();
    return (c ? *c : systemClock()).now();
}

void Clock::waitUntil(qint64 dueMSecs, const std::atomic<bool> &stop)
{
    const Clock *c = instance.load();
    (c ? *c : systemClock()).wait(dueMSecs, stop);
}

void Clock::useTestOffset()
{
#if QINGLAN_TEST_CLOCK
    bool given = false;
    // Unset or non-numeric text leaves given false, and the clock stays as it was.
    const qint64 offset = qEnvironmentVariable("QINGLAN_CLOCK_OFFSET_MS").toLongLong(&given);
    if (!given || offset == 0)
        return;
    struct Offset : Clock {
        qint64 by = 0;
        qint64 now() const override { return Clock::now() + by; }
    };
    // Static, because instance keeps pointing at it after this returns.
    static Offset clock;
    clock.by = offset;
    setInstance(&clock);
#endif
}

Clock *Clock::setInstance(Clock *clock)
{
    return instance.exchange(clock);
}

qint64 Clock::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Goes by the virtual now(), so a shifted clock waits by its shifted time; a due time already past
// returns at once.
void Clock::wait(qint64 dueMSecs, const std::atomic<bool> &stop) const
{
    // Steps of at most a second, so that a stop is seen within one.
    for (qint64 left; !stop && (left = dueMSecs - now()) > 0;)
        QThread::msleep(ulong(qMin<qint64>(left, 1000)));
}
