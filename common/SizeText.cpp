/*
 * Divides by 1024 until the value falls below that or the unit is TB, so 1536 gives "1.5 KB" and
 * 2048 TB stays "2048.0 TB".
 */
#include "common/SizeText.h"

QString sizeText(qint64 bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
