#pragma once
#include "ui/RowState.h"

#include <QString>

// How the row states look: the state texts and the row codes they stand for.

QString stateText(RowActivity activity);
QString scanModeCode(ScanMode mode);

// The codes of the row's buttons; an empty settings code leaves the settings button as it is.
struct ControlCodes {
    QString operation;
    QString cancelDelete;
    QString settings;
};
ControlCodes controlCodes(RowControls controls);
