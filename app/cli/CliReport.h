#pragma once
#include "engine/PassReport.h"

#include <QByteArray>
#include <QString>

// Passes and restores as the tool prints and reads them.

// The outcome: 成功 / 有警告 / 失败 / 已取消, or the history's keys ok / warning / failed / cancelled.
QByteArray outcomeField(Outcome outcome);
// The kind: 全量 / 差异 / 自动 / 恢复, or full / differential / automatic / restore.
QByteArray kindField(PassKind kind);
// Why an item was not backed up or restored: the plain Chinese reason with the system's words, or the
// history's key (permission, target_exists, ...) followed by the system's words.
QByteArray reasonField(const FailedItem &item);
// What the filters left out: "隐藏 3、快捷方式 1" or "hidden 3, shortcut 1"; "-" for nothing.
QByteArray skippedField(const SkipCounts &skipped);
// The sentence of a failed pass or restore in the chosen language (a history entry that kept no path:
// as it was stored); empty when it did not fail.
QString failureText(const PassReport &report);
// The tool's exit code of an outcome: 0, 1, 2 or 3.
int exitCodeOf(Outcome outcome);
// Each item not backed up or not restored on a line of its own (reason, path), then a sentence on
// standard error for those beyond the ones kept, and for a failure.
void printItems(const PassReport &report);

// The task's history, newest first, from its database; empty when it has none yet.
QList<PassReport> taskHistory(int taskId, int limit);
// The task's last backup (restores left out); false when it has none.
bool lastBackup(int taskId, PassReport &report);
