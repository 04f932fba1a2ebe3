// Task actions: create, delete, note and settings flows.
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include "common/AppConstants.h"
#include "engine/TaskLock.h"
#include "ui/Message.h"
#include "common/Paths.h"
#include "store/Database.h"
#include "store/GlobalTable.h"
#include "store/Sql.h"
#include "store/SnapshotTable.h"
#include "store/TaskTable.h"
#include "store/VersionTable.h"
#include "ui/QWDialogCreate.h"
#include "ui/QWDialogSetting.h"
#include "ui/TaskColumns.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>

namespace {

// The snapshot database with every side file the driver may keep beside it. A file that cannot be
// removed (still open elsewhere) stays.
void removeTaskDatabase(int id)
{
    const QString file = taskDatabaseFile(id);
    if (isFile(file))
        QFile::remove(file);
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        if (isFile(file + QLatin1String(suffix)))
            QFile::remove(file + QLatin1String(suffix));
    }
}

} // namespace

void MainWindow::on_actCreate_triggered()
{
    QWDialogCreate dialog;
    dialog.exec();
    const TaskRecord newTask = dialog.resultTask();
    if (!newTask.enable)
        return;
    storeNewTask(newTask);
}

void MainWindow::storeNewTask(TaskRecord record)
{
    if (!findTaskRow(record.targetPath, record.savePath).isEmpty())
        return;
    if (!insertTask(record))
        return;
    const QVariantMap row = findTaskRow(record.targetPath, record.savePath);
    if (row.isEmpty())
        return;
    record.id = row.value(QStringLiteral("id")).toInt();

    // A file left under this id by an earlier installation or a failed removal would bring back an
    // old snapshot: the new task always starts from an empty one.
    removeTaskDatabase(record.id);
    const QString connection = taskDatabaseName(record.id);
    openDatabase(connection);
    execSql(snapshotTableStatement(), connection);
    closeDatabase(connection);

    if (tasks.isEmpty())
        ui->tableWidget->clearContents();
    tasks.prepend(record);
    applyColumnWidths();
    addTaskRow(record.id);
}

void MainWindow::deleteTask(int id)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // The command-line tool, or a restore, works on the task's database and folders right now.
    if (idleTaskIds().contains(id) && taskLockHeld(id)) {
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("该任务正在由命令行工具 qinglange-cli 使用，请等它结束后再删除"),
                    QStringLiteral("information"));
        return;
    }
    const QString question = QStringLiteral("您将要删除行号为 ") + QString::number(row + 1)
        + QStringLiteral(" 的备份任务，是否继续？");
    if (showMessage(QStringLiteral("请谨慎操作"), question, QStringLiteral("question")) != QMessageBox::Yes)
        return;

    // Right after a manual start the button is still offered: that worker must let go of the
    // task's database before the file is removed.
    taskRunner.cancelTask(id);

    deleteTaskRow(id);
    removeTaskDatabase(id);
    deleteVersionRowsOf(id);

    const int current = rowOfTask(id);
    ui->tableWidget->removeRow(current);
    tasks.removeAt(current);
    applyColumnWidths();
    showMessage(QStringLiteral("温馨提示"), QStringLiteral("已为您删除任务任务，请手动删除任务文件"),
                QStringLiteral("success"));
}

void MainWindow::showNoteMenu(const QPoint &pos)
{
    QTableWidgetItem *item = ui->tableWidget->itemAt(pos);
    if (!item || item->column() != columnKeys.indexOf(column::note))
        return;

    QMenu menu;
    QAction *edit = menu.addAction(QStringLiteral("修改"));
    if (menu.exec(ui->tableWidget->viewport()->mapToGlobal(pos)) != edit)
        return;

    QInputDialog input;
    input.setWindowFlags(Qt::WindowCloseButtonHint);
    input.setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));
    input.setWindowTitle(QStringLiteral("修改备注"));
    input.setLabelText(QStringLiteral("修改备注，最多可输入100字"));
    input.setTextEchoMode(QLineEdit::Normal);
    input.setTextValue(item->text());
    input.setOkButtonText(QStringLiteral("确定"));
    input.setCancelButtonText(QStringLiteral("取消"));
    if (input.exec() != QDialog::Accepted)
        return;

    const QString note = input.textValue().left(100);
    const int row = item->row();
    const int id = tasks.at(row).id;
    tasks[row].note = note;
    item->setText(note);
    nameRowControls(row);
    storeTaskNote(id, note);
}

void MainWindow::editTaskSetting(int id)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // A worker started a moment ago still holds the old settings: stop it rather than let it run
    // with settings that are no longer the task's.
    taskRunner.cancelTask(id);

    QWDialogSetting dialog;
    dialog.setTask(tasks.at(row));
    TaskSetting own;
    dialog.loadSetting(true, own);
    dialog.exec();
    const TaskSetting result = dialog.resultSetting();
    if (!result.enable)
        return;
    storeTaskSetting(id, result);
    const int current = rowOfTask(id);
    if (current >= 0)
        tasks[current].setting = result;
}

void MainWindow::on_actSetting_triggered()
{
    QWDialogSetting dialog;
    TaskSetting own;
    dialog.loadSetting(true, own);
    dialog.exec();
    const TaskSetting result = dialog.resultSetting();
    if (!result.enable)
        return;
    storeDefaultSetting(result);
}
