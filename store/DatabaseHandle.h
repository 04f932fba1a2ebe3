#pragma once
#include <QSqlDatabase>
#include <QString>

// A named connection to data/<name>.db (store/Database.h), open for the life of the handle and closed
// with it: the connection name is free again afterwards. Used on the thread that made it.
class DatabaseHandle
{
public:
    // Opens the database name under connection (name when empty); a failed open is silent and
    // isOpen tells. An already registered connection of that name is taken over and closed with it.
    explicit DatabaseHandle(const QString &name, const QString &connection = QString());
    ~DatabaseHandle();
    DatabaseHandle(const DatabaseHandle &) = delete;
    DatabaseHandle &operator=(const DatabaseHandle &) = delete;

    bool isOpen() const;
    // The connection name, for the statements of store/.
    const QString &connection() const { return name; }

private:
    QString name;
};
