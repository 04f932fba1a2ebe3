// Task actions: create, delete, note and settings flows (being written).
#include "ui/MainWindow.h"

void MainWindow::on_actCreate_triggered() {}
void MainWindow::on_actSetting_triggered() {}
void MainWindow::storeNewTask(TaskRecord) {}
void MainWindow::deleteTask(int) {}
void MainWindow::showNoteMenu(const QPoint &) {}
void MainWindow::editTaskSetting(int) {}
