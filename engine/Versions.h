#pragma once
#include "engine/PassPlan.h"

#include <QString>
#include <atomic>

// Makes a dated copy of the copy folder in the version folder when one is due (passCount is the
// count of the pass's published result), records it in table ver and removes one oldest version when
// the series is over its bound. A copy that fails or is stopped leaves no folder and no row; without
// usable roots nothing is made. True when a version was made.
bool makeVersion(const PassPlan &plan, int passCount, const std::atomic<bool> &stop);

// The folder name a name template gives for a time (seconds since the epoch, local time): "mm" the
// month, "dd" the day, "hh" the hour, "ii" the minute, "ss" the second.
QString versionFolderName(const QString &nameTpl, qint64 seconds);
