/*
 * Reads and writes program-wide choices as named rows of table glo, numbers and flags in intVal
 * and text in txtVal. The settings for new tasks travel as one JSON text, and two of the flags
 * share flagRow and storeFlagRow. Nothing is cached here, so every getter queries the connection
 * it is given.
 */
#include "store/GlobalTable.h"

#include "store/Database.h"
#include "store/Sql.h"

TaskSetting defaultSetting(const QString &connection)
{
    const QVariantMap row = queryOne(QStringLiteral("select * from glo where name = 'setting'"), connection);
    if (row.isEmpty())
        return TaskSetting();
    return settingFromJson(row.value(QStringLiteral("txtVal")).toString());
}

bool storeDefaultSetting(const TaskSetting &setting, const QString &connection)
{
    return execSql(QStringLiteral("update glo set txtVal = ? where name = 'setting'"), connection,
                   {settingToJson(setting)});
}

bool hideToTrayChosen(const QString &connection)
{
    const QVariantMap row = queryOne(QStringLiteral("select * from glo where name = 'hideToTray'"), connection);
    return !row.isEmpty() && row.value(QStringLiteral("intVal")).toBool();
}

bool storeHideToTray(bool hide, const QString &connection)
{
    return execSql(QStringLiteral("update glo set intVal = ? where name = 'hideToTray'"), connection,
                   {hide ? 1 : 0});
}

namespace {

// The value missing answers only for an absent row; a row that is there decides by its intVal,
// where 0 is false.
bool flagRow(const QString &name, bool missing, const QString &connection)
{
    const QVariantMap row = queryOne(QStringLiteral("select intVal from glo where name = ?"), connection, {name});
    return row.isEmpty() ? missing : row.value(QStringLiteral("intVal")).toBool();
}

// Relies on name being unique in glo: only then does the insert take the place of the earlier row
// instead of adding a second one.
bool storeFlagRow(const QString &name, bool on, const QString &connection)
{
    // The row holds nothing else: replacing it whole keeps no other value from being lost.
    return execSql(QStringLiteral("insert or replace into glo(name, intVal, txtVal) values (?, ?, '')"), connection,
                   {name, on ? 1 : 0});
}

} // namespace

bool lowPriorityChosen(const QString &connection)
{
    return flagRow(QStringLiteral("lowPriority"), true, connection);
}

bool storeLowPriority(bool low, const QString &connection)
{
    return storeFlagRow(QStringLiteral("lowPriority"), low, connection);
}

bool skipOnBatteryChosen(const QString &connection)
{
    return flagRow(QStringLiteral("skipOnBattery"), false, connection);
}

bool storeSkipOnBattery(bool skip, const QString &connection)
{
    return storeFlagRow(QStringLiteral("skipOnBattery"), skip, connection);
}

int noSuccessNoticeDays(const QString &connection)
{
    const QVariantMap row = queryOne(QStringLiteral("select * from glo where name = 'noSuccessDays'"), connection);
    bool number = false;
    // An absent row gives an invalid variant, which clears number just as unreadable text does. A
    // stored 0 passes the test and stays 0, while -3 falls back to 7.
    const int days = row.value(QStringLiteral("intVal")).toInt(&number);
    return number && days >= 0 ? days : 7;
}

bool storeNoSuccessNoticeDays(int days, const QString &connection)
{
    // A negative count is stored as 0, so -3 turns the notice off rather than reading back as 7.
    return execSql(QStringLiteral("insert or replace into glo(name, intVal, txtVal) values ('noSuccessDays', ?, '')"),
                   connection, {qMax(0, days)});
}
