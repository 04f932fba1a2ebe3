/*
 * Paints two kinds of table cell with more than their text. Both delegates look for an extra role
 * on the index and hand the cell to QStyledItemDelegate when it has no value. Otherwise they let
 * the style draw the background without text and then draw the text themselves, with an outcome
 * line or a progress bar below. LastTimeDelegate uses the same outcomeRect for painting and for
 * clicks, so the clickable area follows the painted one.
 */
#include "ui/RowDelegates.h"

#include "engine/PassReport.h"
#include "ui/RowLook.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The lower half of a cell: the outcome line.
QRect outcomeRect(const QRect &cell)
{
    // In a cell 49 high the top moves down by 24, leaving 25 for the outcome and 24 for the time.
    return cell.adjusted(0, cell.height() / 2, 0, 0);
}

// The cell's background as the view paints it, without its text.
void paintBackground(QPainter *painter, QStyleOptionViewItem option)
{
    // option is a copy, so the caller still has its text to draw afterwards.
    option.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, painter, widget);
}

} // namespace

void LastTimeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant outcome = index.data(rowrole::outcome);
    if (!outcome.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    // Fills in the text, font and palette from the index; option alone does not carry the cell's
    // text.
    initStyleOption(&opt, index);
    paintBackground(painter, opt);
    painter->save();
    const QRect below = outcomeRect(opt.rect);
    // Taking off the lower part's height, not half the cell again, leaves no gap or overlap at odd
    // heights.
    const QRect above = opt.rect.adjusted(0, 0, 0, -below.height());
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(QPalette::Text));
    painter->drawText(above.adjusted(0, 0, 0, -2), Qt::AlignHCenter | Qt::AlignBottom, opt.text);
    const Outcome o = static_cast<Outcome>(outcome.toInt());
    QFont font = opt.font;
    font.setUnderline(true);
    painter->setFont(font);
    painter->setPen(outcomeColor(o));
    painter->drawText(below.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, outcomeText(o));
    painter->restore();
}

bool LastTimeDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    // The type test comes first because the cast below is valid only for a mouse event. A cell
    // without an outcome has no clickable line.
    if (event->type() == QEvent::MouseButtonRelease && index.data(rowrole::outcome).isValid()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && outcomeRect(option.rect).contains(mouse->position().toPoint())) {
            emit outcomeClicked(index.row());
            // Returning true marks the release as handled, so the base class does not see it.
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void StateDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant fraction = index.data(rowrole::fraction);
    if (!fraction.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    paintBackground(painter, opt);
    const QRect cell = opt.rect;
    // The text on one line above the bar: a long state with its percentage gets a smaller font
    // rather than a second line over the bar.
    QFont font = opt.font;
    const int room = cell.width() - 8;
    // Shrinks in half points until the text fits or the font is down to 6 points, where a longer
    // text is drawn as it is. A font sized in pixels reports -1 points and is not shrunk.
    while (QFontMetrics(font).horizontalAdvance(opt.text) > room && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    // In a cell 48 high starting at 0 the centre is 23, so the bar begins at 31 and the text gets
    // the 28 pixels above it, a gap of 3 between.
    const QRect bar(cell.left() + 12, cell.center().y() + 8, cell.width() - 24, 4);
    painter->save();
    painter->setFont(font);
    painter->setPen(opt.palette.color(QPalette::Text));
    if (index.data(Qt::ForegroundRole).canConvert<QBrush>())
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
    painter->drawText(QRect(cell.left(), cell.top(), cell.width(), bar.top() - cell.top() - 3),
                      Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, opt.text);
    painter->fillRect(bar, QColor(QStringLiteral("#dddddd")));
    // A bar 120 wide at fraction 0.5 is filled for 60. The bound keeps a value outside 0 to 1 from
    // drawing beyond the grey bar.
    painter->fillRect(QRect(bar.topLeft(), QSize(int(bar.width() * qBound(0.0, fraction.toDouble(), 1.0)), bar.height())),
                      QColor(QStringLiteral("#16a085")));
    // The view uses one painter for many cells, so the font and pen must not leak into the next.
    painter->restore();
}
