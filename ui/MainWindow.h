#pragma once
#include "engine/PassResult.h"
#include "store/TaskRecord.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QSqlDatabase>
#include <QStringList>

class QAction;
class QMenu;
class QSystemTrayIcon;
class WorkerBackup;

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

// The task table, the running workers, the connection "main" and the tray icon.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Row operations: each finds the row of the task id and the column through columnKeys.
    int rowOfTask(int id) const;
    void addTaskRow(int id);
    void applyColumnWidths();
    void setLastTimeCell(int id, int lastTime);
    void setUpdateCountCell(int id, const PassResult &result);
    void setScanModeCell(int id, const QString &code);
    void setStateText(int id, const QString &text);
    void setOperationButtons(int id, const QString &code);
    void setCancelDeleteButtons(int id, const QString &code);
    void setSettingsButton(int id, const QString &code);

    // Run control.
    void launchWorker(int id, bool automatic);
    void startManualBackup(int id);
    void startAutoBackup(int id);
    void cancelTask(int id);
    void stopAllWorkers();

    // Task actions.
    void storeNewTask(TaskRecord record);
    void deleteTask(int id);
    void showNoteMenu(const QPoint &pos);
    void editTaskSetting(int id);

    const QList<TaskRecord> &taskList() const { return tasks; }
    const QList<QPair<int, WorkerBackup *>> &workerList() const { return workers; }
    QSystemTrayIcon *tray() const { return trayIcon; }

public slots:
    void onWorkerStatus(int taskId, const QString &keyword);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_actCreate_triggered();
    void on_actSetting_triggered();
    void on_actGlobal_triggered();
    void on_actOpenWebsite_triggered();

private:
    void setupTray();
    void onTrayActivated(int reason);
    void quitFromTray();
    void recordPassTime(int id, int t);

    Ui::MainWindow *ui;
    QStringList columnKeys;
    QList<TaskRecord> tasks;
    QList<QPair<int, WorkerBackup *>> workers;
    QSqlDatabase mainDb;
    QSystemTrayIcon *trayIcon = nullptr;
    bool quitting = false;
};
