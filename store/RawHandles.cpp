/*
 * Reaches SQLite beneath Qt, either by borrowing the handle of an open connection, which stays
 * that connection's to close, or by opening a separate keyed one.
 */
#include "store/RawHandles.h"

#include "store/Database.h"
#include "store/DatabaseKey.h"
#include "store/KeptLogVfs.h"

#include "platform/FileSystem.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QSqlDatabase>
#include <QSqlDriver>

sqlite3 *connectionHandle(const QString &connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    return db.isOpen() ? static_cast<sqlite3 *>(db.driver()->handle().value<void *>()) : nullptr;
}

sqlite3 *openKeyedHandle(const QString &file, bool writable)
{
    sqlite3 *handle = nullptr;
    const QByteArray path = fs::encodePath(file);
    if (sqlite3_open_v2(path.constData(), &handle, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY,
                        keptLogVfsName()) == SQLITE_OK
        && applyDatabaseKey(handle, databasePassword().toUtf8()) == SQLITE_OK)
        return handle;
    // SQLite may hand out a handle even when opening fails, so both failures close it; closing
    // null does nothing.
    sqlite3_close_v2(handle);
    return nullptr;
}
