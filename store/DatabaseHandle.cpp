/*
 * Ties a registered connection to an object's life, keeping just its name and looking the
 * connection up when asked.
 */
#include "store/DatabaseHandle.h"

#include "store/Database.h"

DatabaseHandle::DatabaseHandle(const QString &database, const QString &connection)
    : name(connection.isEmpty() ? database : connection)
{
    openDatabase(database, name);
}

DatabaseHandle::~DatabaseHandle()
{
    closeDatabase(name);
}

bool DatabaseHandle::isOpen() const
{
    return QSqlDatabase::database(name, false).isOpen();
}
