/*
 * Wraps a layout, a text or a single widget in a label whose left and right margins keep it off
 * the cell's edges.
 */
#include "ui/Cells.h"

#include <QHBoxLayout>
#include <QLabel>

static QLabel *container(int margin)
{
    auto *cell = new QLabel;
    cell->setContentsMargins(margin, 0, margin, 0);
    return cell;
}

QWidget *layoutCell(QLayout *layout, int margin)
{
    QLabel *cell = container(margin);
    cell->setLayout(layout);
    return cell;
}

QWidget *labelCell(const QString &text, int margin)
{
    QLabel *cell = container(margin);
    cell->setText(text);
    return cell;
}

QWidget *widgetCell(QWidget *widget, int margin)
{
    QLabel *cell = container(margin);
    auto *box = new QHBoxLayout(cell);
    box->setContentsMargins(0, 0, 0, 0);
    // The widget becomes the label's child here and is deleted with it.
    box->addWidget(widget);
    return cell;
}
