// Task actions: create, delete, note and settings flows.
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include "common/AppConstants.h"
#include "engine/TaskRun.h"
#include "engine/TaskSetup.h"
#include "ui/Message.h"
#include "common/Paths.h"
#include "store/GlobalTable.h"
#include "store/TaskTable.h"
#include "ui/QWDialogCreate.h"
#include "ui/QWDialogSetting.h"
#include "ui/TaskColumns.h"

#include <QAction>
#include <QIcon>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>

namespace {

// The sentence for a task another program holds, by its holder.
QString inUseText(const TaskRun &claim)
{
    return isCommandLineTool(claim.holder().program)
        ? QStringLiteral("该任务正在由命令行工具 qinglange-cli 使用，请等它结束后再删除")
        : QStringLiteral("该任务正在被另一个程序使用，请稍后再试");
}

// Takes the task's lock for its deletion; false, after saying so, when another program holds it. A
// lock that cannot be made at all keeps no one out.
bool claimForDeletion(TaskRun &claim)
{
    if (claim.claim() || !claim.inUseElsewhere())
        return true;
    showMessage(QStringLiteral("温馨提示"), inUseText(claim), QStringLiteral("information"));
    return false;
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
    record.id = createTask(record);
    if (record.id == 0)
        return;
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
    // Held from before the question to the end: the command-line tool, or a restore, cannot begin
    // on the task's database and folders meanwhile. Right after a manual start the button is still
    // offered: that run holds the lock until it is cancelled, once the question is answered.
    TaskRun claim(id);
    const bool ownRun = !idleTaskIds().contains(id);
    if (!ownRun && !claimForDeletion(claim))
        return;
    const QString question = QStringLiteral("您将要删除行号为 ") + QString::number(row + 1)
        + QStringLiteral(" 的备份任务，是否继续？");
    if (showMessage(QStringLiteral("请谨慎操作"), question, QStringLiteral("question")) != QMessageBox::Yes)
        return;
    if (ownRun) {
        taskRunner.cancelTask(id);
        if (!claimForDeletion(claim))
            return;
    }
    ::deleteTask(claim);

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
    if (menu.exec(ui->tableWidget->viewport()->mapToGlobal(pos)) == edit)
        editNote(item->row());
}

void MainWindow::editNote(int row)
{
    QTableWidgetItem *item = ui->tableWidget->item(row, columnKeys.indexOf(column::note));
    if (!item)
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
