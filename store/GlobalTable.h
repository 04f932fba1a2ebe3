#pragma once
#include "store/DatabaseNames.h"
#include "store/TaskSetting.h"

// The rows of table glo in data/main.db: "setting" (defaults for new tasks) and "hideToTray", only
// read and updated (an update of a missing row changes nothing); and "lowPriority",
// "skipOnBattery" and "noSuccessDays", made by their first store.

// Default settings for new tasks from the row "setting" (built-in defaults when it is missing).
TaskSetting defaultSetting(const QString &connection = kMainDatabase);
bool storeDefaultSetting(const TaskSetting &setting, const QString &connection = kMainDatabase);

// The close-to-tray preference; false when the row is missing.
bool hideToTrayChosen(const QString &connection = kMainDatabase);
bool storeHideToTray(bool hide, const QString &connection = kMainDatabase);

// Automatic passes at low priority; true when the row is missing.
bool lowPriorityChosen(const QString &connection = kMainDatabase);
bool storeLowPriority(bool low, const QString &connection = kMainDatabase);
// Automatic passes skipped while on battery; false when the row is missing.
bool skipOnBatteryChosen(const QString &connection = kMainDatabase);
bool storeSkipOnBattery(bool skip, const QString &connection = kMainDatabase);
// After how many days without a successful pass a task with automatic backup gets a notice (0: never);
// 7 when the row is missing or holds no number.
int noSuccessNoticeDays(const QString &connection = kMainDatabase);
bool storeNoSuccessNoticeDays(int days, const QString &connection = kMainDatabase);
