#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Password of every database file of the system (a build setting; never logged or shown).
QString databasePassword();

// Connection to "data/" + name + ".db" under the current directory, registered as connectionName
// (name when empty). An already registered connection is reused. A failed open is silent.
QSqlDatabase openDatabase(const QString &name, const QString &connectionName = QString());

// Derives the key of data/<name>.db ahead, on a thread of its own, for a connection about to open it
// (store/DatabaseKey.h: deriveKeyAhead).
void deriveDatabaseKeyAhead(const QString &name);

// First result row as a map from column name to value, or an empty map.
QVariantMap queryOne(const QString &sql, const QString &connectionName, const QVariantList &values = {});
// Every result row, in result order, or an empty list.
QList<QVariantMap> queryAll(const QString &sql, const QString &connectionName, const QVariantList &values = {});

// Closes a connection and removes its name from the registry.
void closeDatabase(const QString &connectionName);

// A fresh installation: when data/main.db does not exist, or is an empty database (a first start that
// was cut off), creates data/, the tables task, glo and ver and the glo rows "setting" (built-in
// defaults) and "hideToTray" (0). A file with any content, or one that cannot be read, is left as it is.
void ensureMainDatabase();
