#pragma once
#include <QString>

class MainWindow;
class QTableWidget;

// The main window's task table.
QTableWidget *tableOf(MainWindow &window);
// The table's column with this header label, found the way the user finds it; -1 for none.
int columnOf(MainWindow &window, const QString &label);
