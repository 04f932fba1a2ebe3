// Tray icon, close handling and the global settings dialog (being written).
#include "ui/MainWindow.h"

#include <QCloseEvent>

void MainWindow::setupTray() {}
void MainWindow::onTrayActivated(int) {}
void MainWindow::quitFromTray() {}
void MainWindow::closeEvent(QCloseEvent *event) { QMainWindow::closeEvent(event); }
void MainWindow::on_actGlobal_triggered() {}
