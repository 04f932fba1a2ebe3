// The window: its form, the task table's columns, start-up and the menu actions.
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include "common/AppConstants.h"
#include "engine/TaskLock.h"
#include "store/Database.h"
#include "store/DatabaseHandle.h"
#include "store/MainDatabaseCheck.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"
#include "ui/AccessibleTable.h"
#include "ui/Message.h"
#include "ui/QWDialogGlobal.h"
#include "ui/RowDelegates.h"
#include "ui/RowLook.h"
#include "ui/RowMenu.h"
#include "ui/Shell.h"
#include "ui/TaskColumns.h"

#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QTimer>
#include <QThread>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      taskRunner([this](int id) {
          // The pointer leads into the tasks list and holds only until that list changes; a task
          // without a row gives null.
          const int row = rowOfTask(id);
          return row < 0 ? nullptr : &tasks.at(row);
      }),
      // Often enough that a pass of the command-line tool shows within two seconds, however short.
      changeWatch([this]() { return taskIds(); }, 500),
      driveStarts([this]() { return tasks; }, 2000)
{
    ui->setupUi(this);
    setWindowTitle(AppConstants(QStringLiteral("appName")));
    setMinimumHeight(778);
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));

    setupWorkingDirectory();
    ensureMainDatabase();

    QStringList labels;
    for (const TaskColumn &c : taskColumns()) {
        // A key's position in columnKeys is its column number, so the list must be full before the
        // indexOf calls below, which would otherwise give -1.
        columnKeys << c.key;
        labels << c.label;
    }
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(columnKeys.size());
    table->setHorizontalHeaderLabels(labels);
    table->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table->setAccessibleName(QStringLiteral("备份任务"));
    exposeCellWidgets(table);
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::showNoteMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &MainWindow::showPathMenu);
    connect(new RowMenuKeys(table), &RowMenuKeys::menuRequested, this, &MainWindow::showRowMenu);
    auto *lastTimeLook = new LastTimeDelegate(table);
    table->setItemDelegateForColumn(columnKeys.indexOf(column::lastTime), lastTimeLook);
    connect(lastTimeLook, &LastTimeDelegate::outcomeClicked, this, [this](int row) {
        // Rows and tasks share one order, so the row number picks the record.
        if (row >= 0 && row < tasks.size())
            openHistory(tasks.at(row).id);
    });
    // The table does not own its delegates; as their parent it still deletes them.
    table->setItemDelegateForColumn(columnKeys.indexOf(column::state), new StateDelegate(table));
    table->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView{background-color:#f0f0f0;}QHeaderView::section{height:50px;color:#000;"
        "border:1px solid #cbcbcb;border-left-width:0;border-top-width:0;background:transparent;}"));
    setStyleSheet(QStringLiteral(
        "QPushButton{background-color:#16a085;border:1px solid #16a085;color:#fff;height:26px;}"
        "QPushButton:hover{background-color:#10ac84;border:1px solid #10ac84;}"
        "QPushButton:disabled{background-color:#eee;border:1px solid #ccc;color:#666;}"));

    // Direct: the runner reads a task's record right after it changed the row.
    connect(&taskRunner, &TaskRunner::scanModeChanged, this,
            [this](int id, ScanMode mode) { setScanModeCell(id, scanModeCode(mode)); }, Qt::DirectConnection);
    connect(&taskRunner, &TaskRunner::rowChanged, this, &MainWindow::paintRow, Qt::DirectConnection);
    connect(&taskRunner, &TaskRunner::updateCountReady, this, &MainWindow::setUpdateCountCell,
            Qt::DirectConnection);
    connect(&taskRunner, &TaskRunner::passEnded, this, &MainWindow::setLastTimeCell, Qt::DirectConnection);
    connect(&taskRunner, &TaskRunner::progressChanged, this, &MainWindow::showProgress, Qt::DirectConnection);
    connect(&taskRunner, &TaskRunner::passReported, this, &MainWindow::showOutcome, Qt::DirectConnection);
    connect(&taskRunner, &TaskRunner::taskInUse, this, [](int, const QString &program) {
        showMessage(QStringLiteral("温馨提示"),
                    isCommandLineTool(program) ? QStringLiteral("该任务正在由命令行工具 qinglange-cli 运行，请等它结束后再试")
                                               : QStringLiteral("该任务正在被另一个程序使用，请稍后再试"),
                    QStringLiteral("information"));
    });
    // Slots run in the order they were connected, so setLastTimeCell has the new time in place
    // before the watch settles.
    connect(&taskRunner, &TaskRunner::passEnded, &changeWatch, &TaskChangeWatch::settle);
    connect(&changeWatch, &TaskChangeWatch::changedElsewhere, this, &MainWindow::showPassOfOtherProgram);
    connect(&driveStarts, &DriveStarts::driveArrived, &taskRunner, &TaskRunner::startManualBackup);

    mainDb = openDatabase(kMainDatabase);
    // Said once the window stands: an unreadable file of tasks is no empty list.
    if (const QString unreadable = mainDatabaseProblem(kMainDatabase); !unreadable.isEmpty())
        QTimer::singleShot(0, this, [unreadable]() {
            showMessage(QStringLiteral("任务数据库无法读取"), unreadable, QStringLiteral("fail"));
        });
    for (const TaskRecord &record : loadTasks()) {
        // Prepending puts the record loaded last at the top. The record goes in before its row,
        // because addTaskRow expects to find it in tasks at its final index.
        tasks.prepend(record);
        addTaskRow(record.id);
    }

    // A loop of its own, after the list has its final order: the runner gets pointers into tasks,
    // which another prepend could make invalid.
    for (int i = 0; i < tasks.size(); ++i) {
        // A task on times of day runs by them from the start, and catches up a time it missed.
        const TaskSetting::AutoBak &a = tasks.at(i).setting.autoBak;
        if (a.whenStart || !a.times.isEmpty())
            taskRunner.startAutoBackup(tasks.at(i).id);
    }

    // Needs the tasks loaded, since an empty list gets stretched columns instead of fixed widths.
    applyColumnWidths();
    setupTray();
    loadOutcomes();
}

MainWindow::~MainWindow()
{
    if (outcomeLoader) {
        outcomeLoader->requestInterruption();
        // Deleting a QThread that still runs aborts the program, so the loader is asked to stop
        // and waited for first.
        outcomeLoader->wait();
        delete outcomeLoader;
    }
    delete ui;
}

QList<int> MainWindow::idleTaskIds() const
{
    QList<int> ids;
    for (const TaskRecord &t : tasks) {
        bool running = false;
        // Looks through the worker list for each task: with tasks 1, 2 and 3 and a worker for 2,
        // the result is 1 and 3.
        for (const auto &entry : taskRunner.workerList())
            running = running || entry.first == t.id;
        if (!running)
            ids.append(t.id);
    }
    return ids;
}

QList<int> MainWindow::taskIds() const
{
    QList<int> ids;
    for (const TaskRecord &t : tasks)
        ids.append(t.id);
    return ids;
}

// Takes the time from the main database at once, but the outcome from the task's own database on
// another thread. The report returns by a queued call, so cells, outcomes and otherReads are
// touched on the window's thread alone and need no lock.
void MainWindow::showPassOfOtherProgram(int id)
{
    for (const TaskRecord &stored : loadTasks()) {
        // A time equal to the one shown is not set again.
        if (stored.id == id && rowOfTask(id) >= 0 && stored.lastTime != tasks.at(rowOfTask(id)).lastTime)
            setLastTimeCell(id, stored.lastTime);
    }
    // Only a database that is there: opening a missing one would make it.
    if (!QFile::exists(taskDatabaseFile(id)))
        return;
    // One read of a task at a time, since they share a connection name; a change meanwhile is read
    // once that read is back.
    if (otherReads.contains(id)) {
        // The mark asks for one more read however many changes arrive: three changes during a read
        // lead to a single repeat.
        otherReads[id] = true;
        return;
    }
    otherReads.insert(id, false);
    otherPasses.start([this, id](const std::atomic<bool> &) {
        PassReport report;
        bool found = false;
        {
            // The inner block ends the handle's life before the result is posted, so the
            // connection name is free again when the window's thread starts the next read.
            const DatabaseHandle history(taskDatabaseName(id), otherPassConnectionName(id));
            found = loadLastBackupReport(history.connection(), report);
        }
        QMetaObject::invokeMethod(this, [this, id, found, report]() {
            // Taking the entry out first marks the read as over; otherwise the repeat call below
            // would find it, set the mark again and return without reading.
            const bool again = otherReads.take(id);
            // A restore by the other program leaves the pass shown already as it is.
            if (found && rowOfTask(id) >= 0 && !(outcomes.contains(id) && outcomes.value(id).endTime >= report.endTime)) {
                // Reached only for a task that still has a row, and only with a report that ended
                // later than the known one: if 1000 is known, 1000 is skipped and 1001 is shown.
                PassResult counted;
                // The count cell gets new and changed items together: 3 new and 2 changed make 5.
                counted.count = report.newItems + report.changedItems;
                setUpdateCountCell(id, counted);
                showOutcome(id, report);
            }
            if (again)
                showPassOfOtherProgram(id);
        }, Qt::QueuedConnection);
    });
}

void MainWindow::applyColumnWidths()
{
    QHeaderView *header = ui->tableWidget->horizontalHeader();
    if (tasks.isEmpty()) {
        // With no rows there is no content to fit, so the columns share the whole width evenly.
        header->setSectionResizeMode(QHeaderView::Stretch);
        return;
    }
    // resizeSection has no effect on a stretched section, so the mode is set back for all columns
    // first. This also undoes the stretched folder column of an earlier, wider window.
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (const TaskColumn &c : taskColumns())
        header->resizeSection(columnKeys.indexOf(c.key), c.width);
    // A wide window gives the folders the room that is left.
    if (width() > 1500)
        header->setSectionResizeMode(columnKeys.indexOf(column::path), QHeaderView::Stretch);
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The window may have crossed the 1500 pixel limit in either direction, so the widths are
    // worked out anew. Widths dragged by hand therefore last only until the next resize.
    applyColumnWidths();
}

void MainWindow::on_actGlobal_triggered()
{
    QWDialogGlobal dialog;
    // Blocks until the dialog is closed, so the dialog can live on the stack.
    dialog.exec();
}

void MainWindow::on_actOpenWebsite_triggered()
{
    openWebsite();
}
