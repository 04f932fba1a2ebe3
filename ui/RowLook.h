#pragma once
#include "common/ByteText.h"
#include "engine/PassReport.h"
#include "store/TaskRecord.h"
#include "ui/RowState.h"

#include <QColor>
#include <QString>

// How the row states look: the state texts and the row codes they stand for, the outcome of a
// pass and the progress of a running one.

QString stateText(RowActivity activity);
QString scanModeCode(ScanMode mode);

// The codes of the row's buttons; an empty settings code leaves the settings button as it is.
struct ControlCodes {
    QString operation;
    QString cancelDelete;
    QString settings;
};
ControlCodes controlCodes(RowControls controls);

// The task as the user names it: its note, else its source folder.
QString taskLabel(const TaskRecord &task);

// 成功, 有警告, 失败 or 已取消: always shown as text, the colour only adds to it.
QString outcomeText(Outcome outcome);
QColor outcomeColor(Outcome outcome);
// The tool tip of a pass's outcome: the outcome, its counts, the failure sentence, the way to the
// history.
QString outcomeTip(const PassReport &report);

// The fraction of a phase done, 0 to 1, by bytes where their total is known, else by items; -1
// when no total is known.
double progressFraction(const PassProgress &progress);
// What the state text gains while a pass runs: " 37%" where a total is known, else empty.
QString progressSuffix(const PassProgress &progress);
// The tool tip of a running pass: its phase, items and bytes done of the total, the speed and the
// seconds left (ui/TimeLeft; each left out when negative: not known yet), the current item.
QString progressTip(const PassProgress &progress, double bytesPerSecond, qint64 secondsLeft);
// The words of a phase: 正在读取源目录, 正在比较, 正在计算MD5, 正在复制, 正在处理多余文件, 正在创建版本.
QString phaseText(Phase phase);
