#include "ui/DisplayText.h"

#include <algorithm>

namespace {

bool isEscapedByte(QChar c)
{
    return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
}

} // namespace

QString displayText(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), isEscapedByte))
        return text;
    QString shown;
    shown.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (isEscapedByte(c))
            shown += QStringLiteral("\\x") + QString::number(c.unicode() - 0xDC00, 16).toUpper();
        else
            shown += c;
    }
    return shown;
}
