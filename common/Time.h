#pragma once
#include <QString>

// Seconds since the epoch, with the milliseconds as fraction.
double nowSeconds();
// The instant (cut to whole seconds) in local time, formatted with Qt's date-time codes.
QString formatSeconds(const QString &format, double seconds);
