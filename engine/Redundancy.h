#pragma once
#include "store/TaskRecord.h"

#include <QStringList>

// Deals with what lies in the copy folder but no longer in the source: kept, deleted or moved to the
// recycle bin as the task's settings say. sourceFiles/sourceDirs are the pass's filtered source lists.
// Nothing outside the copy folder is ever touched; a link in the copy folder is one item, never walked.
void handleRedundant(const TaskRecord &task, const QStringList &sourceFiles, const QStringList &sourceDirs);
