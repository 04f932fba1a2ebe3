#pragma once
#include <QString>

class QMenu;

// The pause entries of a running task's pass for a menu: 暂停, 暂停 1 小时 and 继续, each enabled as
// the task's pause request stands (engine/PassPause.h), the request made or removed when chosen.
void addPauseActions(QMenu &menu, int taskId);
