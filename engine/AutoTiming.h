#pragma once
#include "store/TaskSetting.h"

#include <atomic>
#include <functional>

// When the passes of one automatic run start: at the task's interval after the end of the previous
// pass (the first at once), or at its times of day, with one missed time caught up at the start when
// the task asks for it. A pass owed while the computer runs on its battery is skipped instead when
// skipOnBattery is set: skipped is told, and the next pass is owed at the next time.
class AutoTiming
{
public:
    using Skipped = std::function<void()>;
    using Waiting = std::function<void()>;

    // lastPass: the end of the task's last pass (milliseconds since the epoch, 0: never).
    AutoTiming(const TaskSetting::AutoBak &schedule, qint64 lastPass, const std::atomic<bool> &stop);

    void skipOnBattery(Skipped skipped) { onBattery = std::move(skipped); }
    // waiting is told each time waitForPass is about to block, before it does.
    void beforeWaiting(Waiting waiting) { onWait = std::move(waiting); }
    // Blocks until a pass is owed (true) or stop is raised (false); a change of the clock is seen
    // within a minute, a stop within a second.
    bool waitForPass();
    // The pass that was owed ended at endedMs (milliseconds since the epoch, the clock's), as its end
    // was told: the next is owed from then, however late this call comes.
    void passEnded(qint64 endedMs);

private:
    const TaskSetting::AutoBak schedule;
    const std::atomic<bool> &stop;
    // Times at or before it are done: the end of the last pass, or the start when nothing is caught up.
    qint64 since = 0;
    Skipped onBattery;
    Waiting onWait;
};
