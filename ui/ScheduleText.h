#pragma once
#include "store/TaskRecord.h"

#include <QString>

// The schedule of a task's automatic run in words ("工作日 12:30", "每天 08:00、22:00", "每 1 小时 30 分").
QString scheduleText(const TaskSetting::AutoBak &a);
// When the task's automatic run is due next, for the row's tool tip and the settings dialog:
// "下次自动备份：2026-01-12 12:30（工作日 12:30）", with "，将补做错过的备份" when a missed time is owed.
QString nextDueText(const TaskSetting::AutoBak &a, int lastTime);
