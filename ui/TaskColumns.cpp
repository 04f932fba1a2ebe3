/*
 * Supplies the task table's columns in display order, pairing each key with a header label that
 * may differ from it.
 */
#include "ui/TaskColumns.h"

const QList<TaskColumn> &taskColumns()
{
    // Built on the first call, so the keys in namespace column must be initialized by then.
    static const QList<TaskColumn> columns = {
        {column::path, QStringLiteral("文件夹路径"), 355},
        {column::lastTime, QStringLiteral("上次备份时间"), 110},
        {column::updateCount, QStringLiteral("本次更新数"), 90},
        {column::scanMode, QStringLiteral("扫描方式"), 110},
        {column::state, QStringLiteral("状态"), 100},
        {column::operation, QStringLiteral("操作"), 175},
        {column::cancelDelete, QStringLiteral("取消 / 删除"), 175},
        {column::settings, QStringLiteral("设置"), 75},
        {column::note, QStringLiteral("备注\n（右键修改）"), 75},
    };
    return columns;
}
