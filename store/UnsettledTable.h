#pragma once
#include <QStringList>

// Table unsettled of a task database: the paths of the files the last pass read so soon after their
// modification that a rewrite in the same second would keep their stamp. Made when missing; a
// database without it (from an older version) has none.

// The paths; empty when there is no table or it cannot be read.
QStringList loadUnsettled(const QString &connection);
// Makes paths the table's rows, all of them or none. False when it could not be written.
bool storeUnsettled(const QString &connection, const QStringList &paths);
