#pragma once
#include <QString>
#include <QVariantList>

// Runs one statement that returns no rows on a named connection, values bound in order to its "?".
bool execSql(const QString &sql, const QString &connectionName, const QVariantList &values = {});
