#pragma once
#include "engine/PassResult.h"
#include "store/TaskRecord.h"
#include "ui/PassNotices.h"
#include "ui/BackgroundWork.h"
#include "ui/DriveStarts.h"
#include "ui/RowState.h"
#include "ui/TaskChangeWatch.h"
#include "ui/TaskRunner.h"
#include "ui/TimeLeft.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QStringList>

class QMenu;
class QSystemTrayIcon;
class QThread;

QT_BEGIN_NAMESPACE
namespace Ui {
class MainWindow;
}
QT_END_NAMESPACE

// The task table, the connection "main" and the tray icon. The rows show what the run controller
// reports about each task's workers.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Row operations: each finds the row of the task id and the column through columnKeys; a task
    // without a row is left alone.
    int rowOfTask(int id) const;
    // Inserts and fills the row of a task that is already in tasks at its final index.
    void addTaskRow(int id);
    void applyColumnWidths();
    // Shows the time and stores it in the task's record; under it the outcome of the task's last
    // pass, when one is known.
    void setLastTimeCell(int id, int lastTime);
    // The outcome of the task's last pass: the line under its time, the tool tip, a notice.
    void showOutcome(int id, const PassReport &report);
    // How far the task's running pass is: the state text's percentage, its bar and tool tip.
    void showProgress(int id, const PassProgress &progress);
    // "备份记录" of the task, modal.
    void openHistory(int id);
    // The "恢复文件" dialog of the task, run modally.
    void openRestore(int id);
    // The "校验备份" dialog of the task, run modally.
    void openVerify(int id);
    // Adds "备份记录", "恢复文件" and "校验备份" of the task to a menu, each opening its dialog once
    // the menu has closed.
    void addDialogEntries(QMenu &menu, int id);
    void setUpdateCountCell(int id, const PassResult &result);
    // Builds the scan-mode pair from its code (ui/RowCodes.h) and sets the record's scan flags.
    void setScanModeCell(int id, const QString &code);
    void setStateText(int id, const QString &text);
    void setOperationButtons(int id, const QString &code);
    void setCancelDeleteButtons(int id, const QString &code);
    void setSettingsButton(int id, const QString &code);

    // Task actions.
    void storeNewTask(TaskRecord record);
    void deleteTask(int id);
    void showNoteMenu(const QPoint &pos);
    // Asks for the row's note and stores it.
    void editNote(int row);
    // The menu of every action of the row, for the keyboard: its controls as they stand, then
    // "备份记录", "恢复文件" and "修改备注"; shown at the row's current cell.
    void showRowMenu(int row);
    void editTaskSetting(int id);

    // Shows the window, from the tray or minimised too, in front of the others.
    void bringToFront();

    const QList<TaskRecord> &taskList() const { return tasks; }
    // The last pass's report of each task shown (without its items).
    const QHash<int, PassReport> &outcomeList() const { return outcomes; }
    TaskRunner &runner() { return taskRunner; }
    TaskChangeWatch &changeWatcher() { return changeWatch; }
    DriveStarts &driveWatcher() { return driveStarts; }
    QSystemTrayIcon *tray() const { return trayIcon; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_actCreate_triggered();
    void on_actSetting_triggered();
    void on_actGlobal_triggered();
    void on_actOpenWebsite_triggered();

private:
    // Sets a cell widget of a row and names its controls after the row's task.
    void placeCell(int row, const QString &key, QWidget *cell);
    // Names the controls of a row again, after its note changed.
    void nameRowControls(int row);
    // Paints a state the run controller reports: state text, then the buttons.
    void paintRow(int id, const RowState &state);
    void setupTray();
    // The tasks the window runs nothing of.
    QList<int> idleTaskIds() const;
    // The ids of the window's tasks.
    QList<int> taskIds() const;
    // A pass of the task by another program ended: the row shows its time, outcome and count.
    void showPassOfOtherProgram(int id);
    void onTrayActivated(int reason);
    void quitFromTray();
    // The tray's tool tip: the tasks whose pass runs and how far they are, else the application's name.
    void updateTrayTip();
    // A tray notice for a pass that failed or has warnings, when it is one to tell of.
    void notifyOutcome(int id, const PassReport &report);
    // A tray notice for a task with automatic backup that has had no success for the days set.
    void notifyNoSuccess(int id);
    // The right-click menu of the path cell: "备份记录", "恢复文件" and "校验备份".
    // The pause entries of the task's running pass (none when it runs nothing), after a separator.
    void addPauseEntries(QMenu &menu, int id);
    void showPathMenu(const QPoint &pos);
    // Reads the last outcome of every task on a thread of its own: opening a database takes a while.
    void loadOutcomes();

    Ui::MainWindow *ui;
    QStringList columnKeys;
    QList<TaskRecord> tasks;
    // After tasks: its workers are stopped before the records they were copied from go.
    TaskRunner taskRunner;
    TaskChangeWatch changeWatch;
    DriveStarts driveStarts;
    QSqlDatabase mainDb;
    QSystemTrayIcon *trayIcon = nullptr;
    bool quitting = false;
    // Per task: the report of its last pass, what it does now and how far its pass is.
    QHash<int, PassReport> outcomes;
    QHash<int, RowActivity> activities;
    struct Running {
        PassProgress progress;
        TimeLeft timeLeft; // of the phase, for the speed and the time left
    };
    QHash<int, Running> running;
    PassNotices notices;
    QThread *outcomeLoader = nullptr;
    // The tasks whose last pass is being read after another program's change: whether to read again.
    QHash<int, bool> otherReads;
    // Reads how a pass of another program ended; last, so that it has ended before anything it reaches goes.
    BackgroundWork otherPasses;
};
