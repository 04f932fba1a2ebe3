#pragma once
#include "store/TaskSetting.h"

#include <QString>

// One line that says what a task's settings leave out of the backup, what happens to files deleted
// from the source and whether versions are kept, as the dialogs show it while the settings are chosen:
// "不备份：隐藏文件、快捷方式（.lnk）；源中删除的文件：立即从副本删除；版本：关闭". remoteCopy: the copy
// folder is on another machine, where the recycle bin choice keeps what it would move.
QString settingSummary(const TaskSetting &setting, bool remoteCopy);
