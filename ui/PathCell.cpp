/*
 * Words a task's folders and number, and paints a path line shortened to fit. PathLabel keeps the
 * whole line as its QLabel text and works out the shortened one at each paint, so a resize needs
 * no stored state.
 */
#include "ui/PathCell.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

QString taskNumberText(int id)
{
    return QStringLiteral("任务编号 %1").arg(id);
}

QString pathCellTip(const TaskRecord &task)
{
    return QStringLiteral("源目录：") + task.targetPath + QStringLiteral("\n备份到：") + task.savePath
           + QLatin1Char('\n') + taskNumberText(task.id);
}

QString elidedPathLine(const QString &caption, const QString &path, const QFontMetrics &metrics, int width)
{
    const QString whole = caption + path;
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // The last name with the separator before it: what tells two tasks' folders apart.
    QString tail = path;
    QString head;
    // A closing slash is skipped so that it stays with its name: "/a/b/" is cut at 2, giving head
    // "/a" and tail "/b/". A cut at 0 leaves head empty, and the whole line is elided instead.
    const int cut = path.lastIndexOf(QLatin1Char('/'), path.endsWith(QLatin1Char('/')) ? -2 : -1);
    if (cut > 0) {
        tail = path.mid(cut);
        head = path.left(cut);
    }
    const QString ellipsis = QStringLiteral("…");
    const int room = width - metrics.horizontalAdvance(caption + ellipsis + tail);
    if (head.isEmpty() || room < 0)
        return metrics.elidedText(whole, Qt::ElideMiddle, width);
    // room already has one ellipsis taken off, and elidedText counts its own within the width, so
    // that width is added back.
    QString kept = metrics.elidedText(head, Qt::ElideRight, room + metrics.horizontalAdvance(ellipsis));
    // elidedText ends its result with its own ellipsis; one that kept the whole head has none.
    if (!kept.endsWith(ellipsis))
        kept += ellipsis;
    return caption + kept + tail;
}

PathLabel::PathLabel(const QString &caption, const QString &path, QWidget *parent)
    : QLabel(caption + path, parent), caption(caption), path(path)
{
    // Ignored keeps a long path's size hint from widening the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QString PathLabel::shownText() const
{
    return elidedPathLine(caption, path, fontMetrics(), contentsRect().width());
}

QSize PathLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void PathLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), option.palette, isEnabled(), shownText(),
                          foregroundRole());
}
