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
