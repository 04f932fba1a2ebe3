#include "ui/RowLook.h"

#include "ui/RowCodes.h"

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
