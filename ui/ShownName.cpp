/*
 * Copies text, writing each lone surrogate from U+DC80 to U+DCFF as its byte in hex: U+DCE9
 * becomes "\xE9".
 */
#include "ui/ShownName.h"

QString shownName(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // Pairs are taken whole first, since their low half can itself lie in the range tested
        // below.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(text.at(i)).append(text.at(i + 1));
            ++i;
        } else if (c >= 0xdc80 && c <= 0xdcff) {
            const unsigned byte = c - 0xdc00;
            out.append(QLatin1String("\\x")).append(QLatin1Char(hex[byte >> 4])).append(QLatin1Char(hex[byte & 15]));
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}
