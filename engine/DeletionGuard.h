#pragma once
#include "engine/PassPlan.h"
#include "engine/Redundancy.h"
#include "store/TaskSetting.h"

#include <QString>

// Whether the limits hold back planned deletions (or moves to the recycle bin) of that many entries
// out of the copy folder's entries: at least minCount of them and more than percent of the entries,
// or more than maxCount whatever the share. Never with the guard off.
bool deletionsHeld(const TaskSetting::Guard &guard, qint64 planned, qint64 entries);

// The sentence of a pass that held its deletions back: "将从副本删除 N 项（P%），已暂停删除，请确认".
QString heldDeletionsSentence(qint64 planned, qint64 entries);

// Whether the pass holds back what the redundancy step listed; when it does, the pass's log gets the
// warning sentence. Never the task's first pass, a task that keeps what is gone from the source, or a
// pass the user confirmed (the record's allowDeletions).
bool holdDeletions(const PassPlan &plan, const RedundancyPlan &list);
