#include "engine/AutoTiming.h"

#include "common/Clock.h"
#include "engine/Schedule.h"
#include "platform/PowerSource.h"

namespace {

// How long a wait for a time of day trusts the clock: after a change of it the due time is reckoned again.
constexpr qint64 kRecheckMSecs = 60 * 1000;

} // namespace

AutoTiming::AutoTiming(const TaskSetting::AutoBak &schedule, qint64 lastPass, const std::atomic<bool> &stop)
    : schedule(schedule), stop(stop)
{
    const qint64 now = Clock::currentMSecsSinceEpoch();
    // The interval's run begins with a pass, as it always did; times of day owe one only to catch up.
    if (!schedule.times.isEmpty())
        since = scheduleState(schedule, lastPass, now).catchUp ? lastPass : now;
}

bool AutoTiming::waitForPass()
{
    while (!stop) {
        const qint64 now = Clock::currentMSecsSinceEpoch();
        const ScheduleState state = scheduleState(schedule, since, now);
        if (state.due) {
            if (!onBattery || !onBatteryPower())
                return true;
            onBattery();
            since = now;
            continue;
        }
        const qint64 wake = !state.clockTimes ? state.nextDue
                            : state.nextDue > 0 ? qMin(state.nextDue, now + kRecheckMSecs) : now + kRecheckMSecs;
        if (onWait)
            onWait();
        Clock::waitUntil(wake, stop);
    }
    return false;
}

void AutoTiming::passEnded(qint64 endedMs)
{
    since = endedMs;
}
