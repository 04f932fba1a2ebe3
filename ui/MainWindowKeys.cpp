// The row menu: every action of a row from the keyboard.
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include "ui/RowLook.h"
#include "ui/RowMenu.h"

#include <QMenu>

void MainWindow::showRowMenu(int row)
{
    if (row < 0 || row >= tasks.size())
        return;
    const int id = tasks.at(row).id;
    QMenu menu;
    menu.setAccessibleName(QStringLiteral("任务操作：") + taskLabel(tasks.at(row)));
    addRowControls(menu, ui->tableWidget, row);
    menu.addSeparator();
    addDialogEntries(menu, id);
    QAction *note = menu.addAction(QStringLiteral("修改备注"));
    addPauseEntries(menu, id);
    QTableWidget *table = ui->tableWidget;
    const int column = qMax(0, table->currentColumn());
    const QRect cell = table->visualRect(table->model()->index(row, column));
    QAction *chosen = menu.exec(table->viewport()->mapToGlobal(cell.center()));
    // A chosen control has been clicked by now.
    if (chosen == note && rowOfTask(id) >= 0)
        editNote(rowOfTask(id));
}
