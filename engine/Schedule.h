#pragma once
#include "store/TaskSetting.h"

#include <QTimeZone>
#include <QtGlobal>

// Where an automatic run stands at one moment: when it was last due, when it is due next, and whether
// a run is owed. All instants are milliseconds since the epoch; 0 is "none".
struct ScheduleState {
    bool clockTimes = false; // the task runs at times of day (else at its interval)
    qint64 lastDue = 0;      // the latest due instant at or before now (times of day; within a week)
    qint64 nextDue = 0;      // the first due instant after now (times: within a week); interval: last pass + interval
    bool due = false;        // a run is owed: a due instant came after the last pass and is not after now
    bool catchUp = false;    // owed, and by the task's settings to be made when the automatic run starts
};

// The state of the schedule a at now, for a last pass that ended at lastPass (0: never), times of day
// read on the clock of zone. A time of day that a daylight-saving change skips is due as far after
// the change as it would have been after the clock's previous hour (02:30 at a jump from 02:00 to 03:00
// is due at 03:30); one that comes twice is due once. A last pass after now (the clock went back) owes
// nothing until the next due instant. Without times of day the interval counts from the last pass
// (a task never backed up is due at once); its catchUp is never set, as the interval's own start
// choice (whenStart) decides that.
ScheduleState scheduleState(const TaskSetting::AutoBak &a, qint64 lastPass, qint64 now,
                            const QTimeZone &zone = QTimeZone::systemTimeZone());

// The interval of the schedule in milliseconds; a zero or negative interval (never offered by the
// settings dialog) is one second.
qint64 scheduleInterval(const TaskSetting::AutoBak &a);
