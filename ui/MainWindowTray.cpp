// Tray icon and menu, and close handling.
#include "ui/MainWindow.h"

#include "common/AppConstants.h"
#include "common/Paths.h"
#include "store/GlobalTable.h"
#include "ui/QWDialogClose.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

// Without a tray there would be no way back to a hidden window, and a second start is refused, so the
// window is minimised instead.
static void putAway(QWidget *window)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        window->hide();
    else
        window->showMinimized();
}

void MainWindow::setupTray()
{
    auto *showAction = new QAction(QStringLiteral("显示"), this);
    auto *quitAction = new QAction(QStringLiteral("退出"), this);
    connect(showAction, &QAction::triggered, this, &QWidget::show);
    connect(quitAction, &QAction::triggered, this, &MainWindow::quitFromTray);

    auto *menu = new QMenu(this);
    menu->addAction(showAction);
    menu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(QIcon(isFile(devTreeMarker()) ? QStringLiteral(":/icons/images/test.png")
                                                    : AppConstants(QStringLiteral("headIcon"))));
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(reason); });
    trayIcon->show();
}

void MainWindow::onTrayActivated(int reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::MiddleClick)
        show();
}

void MainWindow::quitFromTray()
{
    if (quitting)
        return;
    // Set first: the quit request asks every visible window to close, and that close must pass.
    quitting = true;
    taskRunner.stopAllWorkers();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (quitting) {
        event->accept();
        return;
    }
    if (hideToTrayChosen()) {
        putAway(this);
        event->ignore();
        return;
    }

    QWDialogClose prompt;
    const bool hideChosen = prompt.exec() == QDialog::Accepted;
    // "退出" from the tray while the prompt was open has already stopped the workers.
    if (quitting) {
        event->accept();
        return;
    }
    if (hideChosen) {
        putAway(this);
        event->ignore();
        if (prompt.alwaysHideToTray())
            storeHideToTray(true);
        return;
    }
    quitting = true;
    taskRunner.stopAllWorkers();
    event->accept();
}
