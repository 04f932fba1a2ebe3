/*
 * Finds the main window's table by its object name, and a column by comparing header texts from
 * left to right.
 */
#include "support/TaskTableCells.h"

#include "ui/MainWindow.h"

#include <QTableWidget>

QTableWidget *tableOf(MainWindow &window)
{
    return window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
}

int columnOf(MainWindow &window, const QString &label)
{
    QTableWidget *t = tableOf(window);
    for (int c = 0; c < t->columnCount(); ++c) {
        if (t->horizontalHeaderItem(c)->text() == label)
            return c;
    }
    return -1;
}
