#pragma once
#include <QString>

struct sqlite3;

// SQLite's own handles for the store's statements that go past the toolkit's driver.

// The SQLite handle under the connection; null when it is not open.
sqlite3 *connectionHandle(const QString &connectionName);
// A connection of its own to the database file, under the store's file layer and keyed as every
// connection of the store; read-only unless writable. Null when it could not be opened or keyed; the
// caller closes it (sqlite3_close_v2).
sqlite3 *openKeyedHandle(const QString &file, bool writable);
