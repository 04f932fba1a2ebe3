/*
 * Builds a TaskRecord from a table row given as a map of column names to values, passing the
 * setting column's JSON text to settingFromJson; fields not read here keep their struct defaults.
 */
#include "store/TaskRecord.h"

static int readInt(const QVariant &v)
{
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? static_cast<int>(n) : 0;
}

TaskRecord taskFromRow(const QVariantMap &row)
{
    TaskRecord r;
    r.id = readInt(row.value(QStringLiteral("id")));
    r.targetPath = row.value(QStringLiteral("targetPath")).toString();
    r.savePath = row.value(QStringLiteral("savePath")).toString();
    r.lastTime = readInt(row.value(QStringLiteral("lastTime")));
    r.note = row.value(QStringLiteral("note")).toString();
    r.setting = settingFromJson(row.value(QStringLiteral("setting")).toString());
    return r;
}
