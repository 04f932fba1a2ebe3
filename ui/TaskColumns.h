#pragma once
#include <QList>
#include <QString>

// The keys of the task table's columns. A column's index is the position of its key in the window's
// columnKeys; no code uses a fixed column number.
namespace column {
inline const QString path = QStringLiteral("路径");
inline const QString lastTime = QStringLiteral("上次备份时间");
inline const QString updateCount = QStringLiteral("本次更新数");
inline const QString scanMode = QStringLiteral("扫描方式");
inline const QString state = QStringLiteral("状态");
inline const QString operation = QStringLiteral("操作");
inline const QString cancelDelete = QStringLiteral("取消");
inline const QString settings = QStringLiteral("设置");
inline const QString note = QStringLiteral("备注");
} // namespace column

// One column of the task table: its key, its header label and its width while tasks exist.
struct TaskColumn {
    QString key;
    QString label;
    int width = 0;
};

// The columns in their order.
const QList<TaskColumn> &taskColumns();
