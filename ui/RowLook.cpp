/*
 * Turns the states, outcomes and progress of a task into the texts, colours and control codes its
 * row shows. The functions keep no state: each result depends on the arguments and fixed words.
 * The switches map one enumerator at a time, with a return after them for a value outside the
 * enum. progressFraction is the base for the percentage text, and its -1 for an unknown total
 * becomes an empty suffix there. The two tip functions build a list of lines, leave out what does
 * not apply and join the rest.
 */
#include "ui/RowLook.h"

#include "common/Time.h"
#include "engine/Words.h"
#include "ui/DisplayText.h"
#include "ui/RowCodes.h"

#include <cmath>

QString stateText(RowActivity activity)
{
    switch (activity) {
    case RowActivity::Idle:
        return QStringLiteral("空闲中");
    case RowActivity::FirstBackup:
        return QStringLiteral("首次备份计算中");
    case RowActivity::UpdatingMd5:
        return QStringLiteral("正在计算MD5");
    case RowActivity::Computing:
        return QStringLiteral("计算中");
    case RowActivity::BackingUp:
        return QStringLiteral("备份中");
    case RowActivity::AutoRunning:
        return QStringLiteral("自动备份中");
    case RowActivity::AutoResting:
        return QStringLiteral("干一会歇一会");
    }
    return QString();
}

QString scanModeCode(ScanMode mode)
{
    switch (mode) {
    case ScanMode::FullChosen:
        return rowcode::scan::fullChosen;
    case ScanMode::DiffChosen:
        return rowcode::scan::diffChosen;
    case ScanMode::FullOnly:
        return rowcode::scan::fullOnly;
    case ScanMode::DiffOnly:
        return rowcode::scan::diffOnly;
    }
    return QString();
}

// While a pass starts or runs, both backup buttons are off and cancel takes the place of delete.
// Starting and Running differ only in the settings code.
ControlCodes controlCodes(RowControls controls)
{
    switch (controls) {
    case RowControls::Idle:
        return {rowcode::operation::both, rowcode::cancelDelete::remove, rowcode::settings::on};
    case RowControls::Starting:
        return {rowcode::operation::none, rowcode::cancelDelete::cancel, QString()};
    case RowControls::Running:
        return {rowcode::operation::none, rowcode::cancelDelete::cancel, rowcode::settings::off};
    }
    return {};
}

QString taskLabel(const TaskRecord &task)
{
    // Trimming serves only the test: a note of blanks falls back to the source folder, while a
    // real note is returned with its own spaces.
    return task.note.trimmed().isEmpty() ? task.targetPath : task.note;
}

QString outcomeText(Outcome outcome)
{
    return textOf(outcome);
}

QColor outcomeColor(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Success:
        return QColor(QStringLiteral("#008000"));
    case Outcome::Warning:
        return QColor(QStringLiteral("#b35900"));
    case Outcome::Cancelled:
        return QColor(QStringLiteral("#666666"));
    // Failed shares the red below with any value outside the enum, so an unknown outcome does not
    // look like a success.
    case Outcome::Failed:
        break;
    }
    return QColor(QStringLiteral("#c0392b"));
}

// The outcome, the counts, the last success and the click hint are present in any tip; the other
// lines appear only when they have something to say.
QString outcomeTip(const PassReport &report)
{
    QStringList lines;
    lines << QStringLiteral("上次备份：") + outcomeText(report.outcome);
    if (!report.failure.isEmpty())
        lines << report.failure;
    if (!report.warning.isEmpty())
        lines << report.warning + QStringLiteral("（右键“文件夹路径”选择“确认删除”）");
    if (report.movedItems > 0)
        lines << QStringLiteral("移动 %1").arg(report.movedItems);
    lines << QStringLiteral("新增 %1，更新 %2，删除 %3，复制 %4")
                 .arg(report.newItems)
                 .arg(report.changedItems)
                 .arg(report.deletedItems)
                 .arg(byteText(report.bytesCopied));
    if (report.failedCount > 0)
        lines << QStringLiteral("%1 个项目未备份").arg(report.failedCount);
    if (report.skipped.total() > 0)
        lines << QStringLiteral("按设置不备份：") + skippedText(report.skipped);
    // After a pass that did not succeed: when the copy was last complete.
    const qint64 success = report.outcome == Outcome::Success ? report.endTime : report.lastSuccessTime;
    lines << QStringLiteral("上次成功备份：")
            + (success > 0 ? formatSeconds(QStringLiteral("yyyy-MM-dd hh:mm:ss"), double(success))
                           : QStringLiteral("从未成功"));
    lines << QStringLiteral("点击查看备份记录");
    return lines.join(QLatin1Char('\n'));
}

// 50 of 200 bytes gives 0.25; with no byte total, 3 of 4 items gives 0.75. The bound covers a done
// count that has run past its total. -1 stays apart from 0, which means a known total with nothing
// done yet.
double progressFraction(const PassProgress &progress)
{
    if (progress.bytesTotal > 0)
        return qBound(0.0, double(progress.bytesDone) / double(progress.bytesTotal), 1.0);
    if (progress.itemsTotal > 0)
        return qBound(0.0, double(progress.itemsDone) / double(progress.itemsTotal), 1.0);
    return -1;
}

QString progressSuffix(const PassProgress &progress)
{
    const double f = progressFraction(progress);
    // A phase is only at 100% once it is done: rounding up would say so too early.
    return f < 0 ? QString() : QStringLiteral(" %1%").arg(int(std::floor(f * 100)));
}

QString phaseText(Phase phase)
{
    return textOf(phase);
}

QString progressTip(const PassProgress &progress, double bytesPerSecond, qint64 secondsLeft)
{
    QStringList lines{phaseText(progress.phase)};
    // Without a total the count so far is shown alone, and at zero the line is left out.
    if (progress.itemsTotal > 0)
        lines << QStringLiteral("文件：%1 / %2").arg(progress.itemsDone).arg(progress.itemsTotal);
    else if (progress.itemsDone > 0)
        lines << QStringLiteral("文件：%1").arg(progress.itemsDone);
    if (progress.bytesTotal > 0)
        lines << QStringLiteral("大小：%1 / %2").arg(byteText(progress.bytesDone), byteText(progress.bytesTotal));
    // The time left sits inside this test, so it is not shown without a speed even if secondsLeft
    // is known.
    if (bytesPerSecond >= 0) {
        lines << QStringLiteral("速度：%1/秒").arg(byteText(qint64(bytesPerSecond)));
        if (secondsLeft >= 0) {
            const qint64 left = secondsLeft;
            // Two units at most: 3725 seconds gives 1 hour and 125 / 60 = 2 minutes, 125 gives 2
            // minutes 5 seconds, 45 stays in seconds. The larger limit must be tested first, or an
            // hour would be shown as 60 minutes.
            const QString time = left >= 3600 ? QStringLiteral("%1 小时 %2 分").arg(left / 3600).arg(left % 3600 / 60)
                : left >= 60                  ? QStringLiteral("%1 分 %2 秒").arg(left / 60).arg(left % 60)
                                              : QStringLiteral("%1 秒").arg(left);
            lines << QStringLiteral("剩余时间：约 ") + time;
        }
    }
    if (!progress.current.isEmpty())
        lines << QStringLiteral("当前：") + displayText(progress.current);
    return lines.join(QLatin1Char('\n'));
}
