// Tray icon and menu, and close handling.
#include "ui/MainWindow.h"

#include "common/AppConstants.h"
#include "common/Paths.h"
#include "common/Time.h"
#include "store/GlobalTable.h"
#include "ui/PauseActions.h"
#include "ui/QWDialogClose.h"
#include "ui/RowLook.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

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
    connect(showAction, &QAction::triggered, this, &MainWindow::bringToFront);
    connect(quitAction, &QAction::triggered, this, &MainWindow::quitFromTray);

    auto *menu = new QMenu(this);
    menu->addAction(showAction);
    // The pause entries of each running pass, made when the menu opens.
    auto *passes = new QMenu(QStringLiteral("暂停备份"), menu);
    menu->addMenu(passes);
    connect(menu, &QMenu::aboutToShow, this, [this, passes]() {
        passes->clear();
        for (const auto &entry : taskRunner.workerList()) {
            const int row = rowOfTask(entry.first);
            if (row >= 0)
                addPauseActions(*passes->addMenu(taskLabel(tasks.at(row))), entry.first);
        }
        passes->setEnabled(!passes->isEmpty());
    });
    menu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setIcon(QIcon(isFile(devTreeMarker()) ? QStringLiteral(":/icons/images/test.png")
                                                    : AppConstants(QStringLiteral("headIcon"))));
    trayIcon->setContextMenu(menu);
    connect(trayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(reason); });
    // A notice carries no task: the one clicked is the last one shown.
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, [this]() {
        if (notices.lastTask() == 0)
            return;
        bringToFront();
        openHistory(notices.lastTask());
    });
    updateTrayTip();
    trayIcon->show();
    // Days without a success pass while the window sits idle too.
    auto *noSuccessCheck = new QTimer(this);
    connect(noSuccessCheck, &QTimer::timeout, this, [this]() {
        for (const TaskRecord &t : std::as_const(tasks))
            notifyNoSuccess(t.id);
    });
    noSuccessCheck->start(3600 * 1000);
}

void MainWindow::updateTrayTip()
{
    if (!trayIcon)
        return;
    QStringList lines;
    for (const auto &entry : taskRunner.workerList()) {
        const int row = rowOfTask(entry.first);
        const auto activity = activities.constFind(entry.first);
        // An automatic run that rests between its passes runs nothing.
        if (row < 0 || activity == activities.cend() || *activity == RowActivity::Idle
            || *activity == RowActivity::AutoResting)
            continue;
        QString line = taskLabel(tasks.at(row)) + QStringLiteral("：") + stateText(*activity);
        const auto progress = running.constFind(entry.first);
        if (progress != running.cend())
            line += progressSuffix(progress->progress);
        lines << line;
    }
    const QString name = AppConstants(QStringLiteral("appName"));
    if (lines.isEmpty()) {
        trayIcon->setToolTip(name);
        return;
    }
    lines.prepend(name + QStringLiteral(" — %1 个任务运行中").arg(lines.size()));
    trayIcon->setToolTip(lines.join(QLatin1Char('\n')));
}

void MainWindow::notifyOutcome(int id, const PassReport &report)
{
    const int row = rowOfTask(id);
    // Without a tray nothing is shown, and nothing counts as told; a success still counts.
    const bool tray = trayIcon && QSystemTrayIcon::isSystemTrayAvailable();
    if (row < 0 || (!tray && report.outcome != Outcome::Success) || !notices.take(id, report.outcome))
        return;
    trayIcon->showMessage(PassNotices::title(report), PassNotices::message(taskLabel(tasks.at(row)), report),
                          report.outcome == Outcome::Failed ? QSystemTrayIcon::Critical : QSystemTrayIcon::Warning);
}

void MainWindow::notifyNoSuccess(int id)
{
    const int row = rowOfTask(id);
    const auto known = outcomes.constFind(id);
    const RowActivity activity = activities.value(id, RowActivity::Idle);
    const bool automatic = activity == RowActivity::AutoRunning || activity == RowActivity::AutoResting;
    if (row < 0 || known == outcomes.cend() || !automatic || !trayIcon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    const int days = noSuccessNoticeDays();
    if (!notices.takeStale(id, known->lastSuccessTime, qint64(nowSeconds()), days))
        return;
    trayIcon->showMessage(PassNotices::staleTitle(),
                          PassNotices::staleMessage(taskLabel(tasks.at(row)), days, known->lastSuccessTime),
                          QSystemTrayIcon::Warning);
}

void MainWindow::onTrayActivated(int reason)
{
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::MiddleClick)
        bringToFront();
}

void MainWindow::bringToFront()
{
    // show() alone leaves a minimised window minimised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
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
