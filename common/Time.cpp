#include "common/Time.h"

#include <QDateTime>

double nowSeconds()
{
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

QString formatSeconds(const QString &format, double seconds)
{
    const qint64 whole = static_cast<qint64>(seconds);
    return QDateTime::fromSecsSinceEpoch(whole).toLocalTime().toString(format);
}
