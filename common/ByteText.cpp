/*
 * Formats sizes by a fixed Chinese locale, whatever the system's own.
 */
#include "common/ByteText.h"

#include <QLocale>

QString byteText(qint64 bytes)
{
    const QLocale locale(QLocale::Chinese, QLocale::China);
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
