#pragma once
#include <QString>

class QLayout;
class QWidget;

// Containers for table cells: a plain label with contents margins (margin, 0, margin, 0), without parent.
QWidget *layoutCell(QLayout *layout, int margin);
QWidget *labelCell(const QString &text, int margin);
QWidget *widgetCell(QWidget *widget, int margin);
