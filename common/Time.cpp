/*
 * Reads the current time from Clock as fractional seconds and turns such seconds into local text.
 */
#include "common/Time.h"

#include "common/Clock.h"

#include <QDateTime>

double nowSeconds()
{
    return Clock::currentMSecsSinceEpoch() / 1000.0;
}

QString formatSeconds(const QString &format, double seconds)
{
    const qint64 whole = static_cast<qint64>(seconds);
    return QDateTime::fromSecsSinceEpoch(whole).toLocalTime().toString(format);
}
