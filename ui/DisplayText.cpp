/*
 * Makes message text of paths that may hold undecodable bytes, and of lists of failed items.
 */
#include "ui/DisplayText.h"

#include <QStringList>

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
        // The surrogate's offset from 0xDC00 is the byte: U+DCE9 reads \xE9. The lowest is 0x80,
        // so there are two digits without padding.
        if (isEscapedByte(c))
            shown += QStringLiteral("\\x") + QString::number(c.unicode() - 0xDC00, 16).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString failedItemsText(const QList<FailedItem> &items, int total)
{
    constexpr int shown = 8;
    QStringList lines;
    for (int i = 0; i < items.size() && i < shown; ++i)
        lines << displayText(items.at(i).path) + QStringLiteral("：") + reasonWithError(items.at(i).reason, items.at(i).systemError);
    // Compared with the lines written: 8 items of 8 end without a count, 20 add one.
    if (total > lines.size())
        lines << QStringLiteral("……共 %1 项，完整的列表见“备份记录”").arg(total);
    return lines.join(QLatin1Char('\n'));
}
