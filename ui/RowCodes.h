#pragma once
#include <QString>

// The codes that set the controls of a task's row: one character per control, "1" for enabled (and,
// in the scan-mode cell, a second one for checked). They are the row's contract with its callers.
namespace rowcode {

// Scan-mode cell: full enabled, full checked, differential enabled, differential checked.
namespace scan {
inline const QString fullChosen = QStringLiteral("1110"); // both offered, full checked
inline const QString diffChosen = QStringLiteral("1011"); // both offered, differential checked
inline const QString fullOnly = QStringLiteral("1100");   // the next pass must be full
inline const QString diffOnly = QStringLiteral("0011");   // an automatic run: differential only
} // namespace scan

// Operation cell: "手动备份" enabled, "自动备份" enabled.
namespace operation {
inline const QString both = QStringLiteral("11");
inline const QString manualOnly = QStringLiteral("10");
inline const QString automaticOnly = QStringLiteral("01");
inline const QString none = QStringLiteral("00");
} // namespace operation

// Cancel/delete cell: either "取消操作" or "删除任务" is offered.
namespace cancelDelete {
inline const QString cancel = QStringLiteral("10");
inline const QString remove = QStringLiteral("01");
} // namespace cancelDelete

// Settings cell: "设置" enabled or not.
namespace settings {
inline const QString on = QStringLiteral("1");
inline const QString off = QStringLiteral("0");
} // namespace settings

} // namespace rowcode
