#pragma once
#include "store/TaskRecord.h"

#include <QList>
#include <QString>
#include <optional>

// The task a command names: by its id, or by its source folder compared with the source folders as
// stored (both cleaned, so "a/b/" names "a/b"; links are not followed). A source folder two tasks share
// names neither. Nothing, after saying why on standard error, when no single task fits.
std::optional<TaskRecord> namedTask(const QList<TaskRecord> &tasks, int id, const QString &source);
