// The row of a task: its cells, built from the record and from the codes and states that set them.
#include "ui/MainWindow.h"
#include "ui_MainWindow.h"

#include "common/Time.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "ui/Cells.h"
#include "ui/PathCell.h"
#include "ui/QWDialogHistory.h"
#include "ui/QWDialogRestore.h"
#include "ui/QWDialogVerify.h"
#include "ui/QWDialogShowRenew.h"
#include "ui/RowDelegates.h"
#include "ui/RowCodes.h"
#include "ui/RowLook.h"
#include "ui/RowMenu.h"
#include "ui/PauseActions.h"
#include "ui/ScheduleText.h"
#include "ui/Shell.h"
#include "ui/TaskColumns.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidgetItem>
#include <QThread>
#include <QVBoxLayout>
#include <functional>

namespace {

// One control of a row cell; a control without a handler does not react to clicks. action: what it
// does, for its accessible name (the text when empty).
struct CellControl {
    QString text;
    QString action;
    bool enabled = false;
    // Read only for radio buttons; controlCell ignores it for push buttons.
    bool checked = false;
    // Connected only when the control is enabled, so a disabled control may carry a handler that
    // no click reaches.
    std::function<void()> onClick;
};

const char *const linkStyle = "background-color:none;border:none;color:#008000;";

// What a row's control does, for its accessible name and its entry in the row menu.
const char *const actionProperty = rowActionProperty;

// Names every control of a cell after what it does and the task it acts on.
void nameControls(QWidget *cell, const QString &task)
{
    // The search goes down through nested widgets, so the buttons inside the two lines of a path
    // cell are found too. Each action was stored as a property when its control was made, so the
    // name can be rebuilt from it whenever the label changes.
    for (QAbstractButton *button : cell->findChildren<QAbstractButton *>())
        button->setAccessibleName(button->property(actionProperty).toString() + QStringLiteral("：") + task);
}

// The controls side by side in one horizontal box, wrapped for a table cell.
QWidget *controlCell(const QList<CellControl> &controls, bool radios)
{
    auto *box = new QHBoxLayout;
    box->setContentsMargins(0, 0, 0, 0);
    for (const CellControl &c : controls) {
        QAbstractButton *button = nullptr;
        if (radios) {
            button = new QRadioButton(c.text);
            button->setChecked(c.checked);
            if (c.enabled)
                button->setStyleSheet(QStringLiteral("color:#008000;"));
        } else {
            button = new QPushButton(c.text);
            button->setMinimumSize(60, 20);
        }
        button->setEnabled(c.enabled);
        button->setCursor(Qt::PointingHandCursor);
        // An empty action falls back to the visible text: 设置 is named after its caption, while 全量
        // is named 全量扫描.
        button->setProperty(actionProperty, c.action.isEmpty() ? c.text : c.action);
        if (c.enabled && c.onClick)
            QObject::connect(button, &QAbstractButton::clicked, button, c.onClick);
        box->addWidget(button);
    }
    return layoutCell(box, 5);
}

// One line of the path cell: an "打开" link and the caption with its folder.
QWidget *pathLine(const QString &caption, const QString &path, const QString &action)
{
    auto *line = new QWidget;
    line->setFixedHeight(22);
    auto *box = new QHBoxLayout(line);
    box->setContentsMargins(0, 0, 0, 0);
    auto *open = new QPushButton(QStringLiteral("打开"));
    open->setFixedSize(36, 20);
    open->setContentsMargins(0, 0, 0, 0);
    open->setStyleSheet(QString::fromLatin1(linkStyle));
    open->setCursor(Qt::PointingHandCursor);
    open->setProperty(actionProperty, action);
    // The link keeps its own copy of the path, so it does not depend on the record staying where
    // it is in tasks.
    QObject::connect(open, &QPushButton::clicked, open, [path]() { openFolder(path); });
    auto *label = new PathLabel(caption + QStringLiteral("："), path);
    label->setFixedHeight(20);
    box->addWidget(open);
    box->addWidget(label);
    return line;
}

} // namespace

// Table row n shows tasks[n], and this lookup relies on the two staying in step. Rows shift when a
// task is created at the top or deleted, so handlers and queued calls keep the id and ask again;
// -1 means the task is gone.
int MainWindow::rowOfTask(int id) const
{
    for (int i = 0; i < tasks.size(); ++i) {
        if (tasks.at(i).id == id)
            return i;
    }
    return -1;
}

// The record must be in tasks before this is called, because its index there decides where the
// table row goes. A task just put at the front of tasks gets row 0 and pushes the other rows down.
void MainWindow::addTaskRow(int id)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    QTableWidget *table = ui->tableWidget;
    table->insertRow(row);
    table->setCurrentCell(row, 0);

    // Not to be used after the call to setLastTimeCell below: that method writes through
    // tasks[row], which can detach the list, so the later lines read tasks.at(row) again.
    const TaskRecord &task = tasks.at(row);
    auto *lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(pathLine(QStringLiteral("源目录"), task.targetPath, QStringLiteral("打开源目录")));
    lines->addWidget(pathLine(QStringLiteral("备份到"), task.savePath, QStringLiteral("打开备份目录")));
    QWidget *pathCell = layoutCell(lines, 5);
    pathCell->setContentsMargins(5, 10, 5, 0);
    // Two lines of 22 pixels and the top margin of 10 make 54 before any spacing, which leaves 4
    // pixels under this limit.
    pathCell->setMaximumHeight(58);
    pathCell->setToolTip(pathCellTip(task));
    // The cell has to be in the table before setLastTimeCell runs, since that method looks it up
    // there to extend its tool tip.
    placeCell(row, column::path, pathCell);

    // Also adds the next due time of a task on times of day to the path cell's tool tip.
    setLastTimeCell(id, task.lastTime);
    setUpdateCountCell(id, PassResult());
    // A task backed up before starts with differential selected, one never backed up with full.
    setScanModeCell(id, scanModeCode(tasks.at(row).lastTime != 0 ? ScanMode::DiffChosen : ScanMode::FullChosen));
    // Both parts of the state are given, so this also creates the state item, without which
    // showProgress drops its reports.
    paintRow(id, {RowActivity::Idle, RowControls::Idle});
    table->setItem(row, columnKeys.indexOf(column::note), new QTableWidgetItem(tasks.at(row).note));
}

// The row must be a valid index into tasks as well as a table row, because the controls are named
// after the task found there. The table takes ownership of the cell.
void MainWindow::placeCell(int row, const QString &key, QWidget *cell)
{
    ui->tableWidget->setCellWidget(row, columnKeys.indexOf(key), cell);
    nameControls(cell, taskLabel(tasks.at(row)));
}

// Needed after a change to the record that can alter its label, as when editNote stores a new
// note. Columns that hold plain items have no cell widget and are skipped.
void MainWindow::nameRowControls(int row)
{
    for (const QString &key : std::as_const(columnKeys)) {
        if (QWidget *cell = ui->tableWidget->cellWidget(row, columnKeys.indexOf(key)))
            nameControls(cell, taskLabel(tasks.at(row)));
    }
}

// Either part of the state may be absent, and an absent part leaves its half of the row as it is.
// A change of activity alone therefore keeps the buttons.
void MainWindow::paintRow(int id, const RowState &state)
{
    if (state.activity) {
        // A new activity starts without the progress of the one before.
        activities.insert(id, *state.activity);
        running.remove(id);
        setStateText(id, stateText(*state.activity));
        // Comes after both maps have changed, because the tray lines are built from them.
        updateTrayTip();
    }
    if (!state.controls)
        return;
    const ControlCodes codes = controlCodes(*state.controls);
    setOperationButtons(id, codes.operation);
    setCancelDeleteButtons(id, codes.cancelDelete);
    // An empty code means the settings button stays as it is, not that it is disabled.
    if (!codes.settings.isEmpty())
        setSettingsButton(id, codes.settings);
}

// Takes seconds, with 0 for a task never backed up, and writes the value to the record as well as
// the cell. Calling it with the time the record already has redraws the cell after its entry in
// outcomes has changed.
void MainWindow::setLastTimeCell(int id, int lastTime)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    QString text = QStringLiteral("未备份");
    if (lastTime != 0) {
        // The limit is 24 hours, not midnight: a pass at 23:00 seen at 08:00 the next day is 32400
        // seconds old and shows the time alone. From 86400 seconds on, month and day are added.
        // The format is chosen when the cell is set.
        const bool dayOrMore = nowSeconds() - lastTime >= 86400;
        text = formatSeconds(dayOrMore ? QStringLiteral("MM-dd hh:mm:ss") : QStringLiteral("hh:mm:ss"), lastTime);
    }
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    const auto known = outcomes.constFind(id);
    if (known != outcomes.cend()) {
        item->setData(rowrole::outcome, int(known->outcome));
        item->setToolTip(outcomeTip(*known));
        // What the second line says, for those who do not see it.
        item->setData(Qt::AccessibleTextRole, text + QStringLiteral("，") + outcomeText(known->outcome));
    }
    // The table deletes the former item here, so the outcome roles and tool tip of an earlier call
    // go with it.
    ui->tableWidget->setItem(row, columnKeys.indexOf(column::lastTime), item);
    tasks[row].lastTime = lastTime;
    // A task on times of day has a next due time whether or not its run goes on now.
    const TaskSetting::AutoBak &schedule = tasks.at(row).setting.autoBak;
    // The tip is built from the record each time instead of being added to, so repeated calls do
    // not pile up due times.
    QWidget *path = ui->tableWidget->cellWidget(row, columnKeys.indexOf(column::path));
    if (path && !schedule.times.isEmpty())
        path->setToolTip(pathCellTip(tasks.at(row)) + QLatin1Char('\n') + nextDueText(schedule, lastTime));
}

void MainWindow::showOutcome(int id, const PassReport &report)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // Works on a copy so the report passed in stays whole while the one kept in outcomes loses its
    // item list. If the kept entry has a last success of 1000, a failed report carrying 0 is
    // stored with 1000, and a success that ends at 2000 is stored with 2000.
    PassReport summary = report;
    summary.items.clear();
    // A pass that did not succeed keeps telling when the copy was last complete.
    if (summary.outcome == Outcome::Success)
        summary.lastSuccessTime = summary.endTime;
    else if (summary.lastSuccessTime == 0 && outcomes.contains(id))
        summary.lastSuccessTime = outcomes.value(id).lastSuccessTime;
    // Has to precede setLastTimeCell and notifyNoSuccess, which both read this entry, and follow
    // the lookup above, which needs the former one.
    outcomes.insert(id, summary);
    // A confirmation of deletions is for one pass.
    tasks[row].allowDeletions = false;
    setLastTimeCell(id, tasks.at(row).lastTime);
    notifyOutcome(id, summary);
    notifyNoSuccess(id);
}

// Reports for a deleted row or an idle task are dropped, so one that arrives late cannot put a
// percentage on a row at rest.
void MainWindow::showProgress(int id, const PassProgress &progress)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    QTableWidgetItem *item = ui->tableWidget->item(row, columnKeys.indexOf(column::state));
    const auto activity = activities.constFind(id);
    if (!item || activity == activities.cend() || *activity == RowActivity::Idle)
        return;
    // Makes the entry on the first report of an activity, since paintRow removed the former one.
    // updateTrayTip reads the same entry for its line.
    Running &r = running[id];
    // The phase is compared before r.progress is overwritten below. A new phase restarts the
    // estimate from the bytes done so far, so the speed of one phase does not distort the time
    // left in the next.
    if (!r.timeLeft.started() || r.progress.phase != progress.phase)
        r.timeLeft.restart(progress.bytesDone);
    r.timeLeft.add(progress.bytesDone);
    r.progress = progress;
    const double fraction = progressFraction(progress);
    // Starts from the plain state text, not from the item's current text, so suffixes do not add
    // up from report to report.
    item->setText(stateText(*activity) + progressSuffix(progress));
    // A negative fraction is stored as an invalid QVariant, which leaves the role without a
    // number.
    item->setData(rowrole::fraction, fraction < 0 ? QVariant() : QVariant(fraction));
    item->setToolTip(progressTip(progress, r.timeLeft.bytesPerSecond(), r.timeLeft.secondsLeft(progress.bytesTotal)));
    updateTrayTip();
}

void MainWindow::openHistory(int id)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    QWDialogHistory dialog(id, taskLabel(tasks.at(row)), this);
    // The dialog runs its own event loop, in which rows may change, so the row found above must
    // not be used after this.
    dialog.exec();
}

// The position is in viewport coordinates, as both indexAt and the mapToGlobal call below expect.
void MainWindow::showPathMenu(const QPoint &pos)
{
    const QModelIndex index = ui->tableWidget->indexAt(pos);
    if (!index.isValid() || index.column() != columnKeys.indexOf(column::path))
        return;
    const int id = tasks.at(index.row()).id;
    QMenu menu;
    addDialogEntries(menu, id);
    // The last pass held its deletions back: the next one may make them.
    QAction *confirm = nullptr;
    const auto last = outcomes.constFind(id);
    if (last != outcomes.cend() && !last->warning.isEmpty()) {
        confirm = menu.addAction(QStringLiteral("确认删除"));
        confirm->setCheckable(true);
        confirm->setChecked(tasks.at(index.row()).allowDeletions);
    }
    addPauseEntries(menu, id);
    // Events are handled while the menu is open, so neither index nor last may be relied on
    // afterwards; the id is looked up again.
    QAction *chosen = menu.exec(ui->tableWidget->viewport()->mapToGlobal(pos));
    // The test for null matters: without a confirm entry, a dismissed menu would make both
    // pointers null and equal. Choosing the entry has already toggled it, so picking a ticked one
    // withdraws the confirmation.
    if (chosen && chosen == confirm && rowOfTask(id) >= 0)
        tasks[rowOfTask(id)].allowDeletions = confirm->isChecked();
}

void MainWindow::addDialogEntries(QMenu &menu, int id)
{
    // Opened once the menu has closed; each looks the task up again.
    const auto entry = [&](const QString &text, void (MainWindow::*open)(int)) {
        // The id and the method pointer are copied, because the locals of this call are gone when
        // the queued call runs.
        connect(menu.addAction(text), &QAction::triggered, this, [this, id, open]() { (this->*open)(id); },
                Qt::QueuedConnection);
    };
    entry(QStringLiteral("备份记录"), &MainWindow::openHistory);
    entry(QStringLiteral("恢复文件"), &MainWindow::openRestore);
    entry(QStringLiteral("校验备份"), &MainWindow::openVerify);
}

void MainWindow::openVerify(int id)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    QWDialogVerify dialog(tasks.at(row), taskLabel(tasks.at(row)), this);
    dialog.exec();
}

// Adds nothing for a task without a worker, so the menu of an idle task gets no stray separator.
void MainWindow::addPauseEntries(QMenu &menu, int id)
{
    for (const auto &entry : taskRunner.workerList()) {
        if (entry.first == id) {
            menu.addSeparator();
            addPauseActions(menu, id);
        }
    }
}

void MainWindow::openRestore(int id)
{
    // The task may have been deleted between the choice in the menu and this queued call; then no
    // dialog opens.
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    QWDialogRestore dialog;
    dialog.setTask(tasks.at(row));
    dialog.exec();
}

void MainWindow::loadOutcomes()
{
    // Only files that are there: opening a missing one would make it.
    QList<int> ids;
    for (const TaskRecord &t : std::as_const(tasks)) {
        if (QFile::exists(taskDatabaseFile(t.id)))
            ids.append(t.id);
    }
    if (ids.isEmpty())
        return;
    // The thread works on its own copy of the ids and leaves tasks and outcomes alone; both are
    // touched only in the call queued to the window's thread.
    outcomeLoader = QThread::create([this, ids]() {
        for (const int id : ids) {
            // Checked between tasks, so a request to stop takes effect once the database being
            // read is finished.
            if (QThread::currentThread()->isInterruptionRequested())
                return;
            PassReport report;
            {
                // The inner block destroys the handle before the report is posted. A history that
                // yields no report skips only its own task.
                const DatabaseHandle history(taskDatabaseName(id), outcomeConnectionName(id));
                if (!loadLastBackupReport(history.connection(), report))
                    continue;
            }
            QMetaObject::invokeMethod(this, [this, id, report]() {
                // A pass that ended meanwhile is newer.
                if (!outcomes.contains(id) && rowOfTask(id) >= 0) {
                    // Stored first, because setLastTimeCell draws the outcome from this entry.
                    outcomes.insert(id, report);
                    notices.know(id, report.outcome);
                    setLastTimeCell(id, tasks.at(rowOfTask(id)).lastTime);
                }
            }, Qt::QueuedConnection);
        }
    });
    outcomeLoader->start();
}

// A count with items becomes a link that opens their list; a zero or a count without items becomes
// a plain label.
void MainWindow::setUpdateCountCell(int id, const PassResult &result)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // A pass another program ran comes with its count alone: nothing to list.
    if (result.count == 0 || renewItems(result).isEmpty()) {
        ui->tableWidget->removeCellWidget(row, columnKeys.indexOf(column::updateCount));
        // The cast holds only as long as labelCell returns the QLabel itself and not a widget
        // around it.
        auto *label = static_cast<QLabel *>(labelCell(QString::number(result.count), 5));
        label->setAlignment(Qt::AlignCenter);
        placeCell(row, column::updateCount, label);
        return;
    }
    // For a count of 3 the button reads "3 查看", while its accessible name begins with "3 项更新，查看".
    auto *button = new QPushButton(QString::number(result.count) + QStringLiteral(" 查看"));
    button->setStyleSheet(QString::fromLatin1(linkStyle));
    button->setCursor(Qt::PointingHandCursor);
    // What it shows, then what it does.
    button->setProperty(actionProperty, QStringLiteral("%1 项更新，查看").arg(result.count));
    // The result is copied into the handler, so the link lists the pass it was made for.
    connect(button, &QPushButton::clicked, button, [result]() {
        QWDialogShowRenew dialog;
        dialog.fillRows(result);
        dialog.exec();
    });
    placeCell(row, column::updateCount, widgetCell(button, 5));
}

// Sets the record's scan flags along with the radio buttons. A worker gets its record when it is
// launched, so the mode has to be set before that.
void MainWindow::setScanModeCell(int id, const QString &code)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // Makes the click handler that builds the cell again with the other mode chosen. Only the
    // unchecked button gets one, as clicking the checked one changes nothing.
    auto rebuild = [this, id](const QString &next) {
        return [this, id, next]() { setScanModeCell(id, next); };
    };
    CellControl full{QStringLiteral("全量"), QStringLiteral("全量扫描"), false, false, {}};
    CellControl diff{QStringLiteral("差异"), QStringLiteral("差异扫描"), false, false, {}};
    if (code == rowcode::scan::fullChosen) {
        full.enabled = full.checked = diff.enabled = true;
        diff.onClick = rebuild(rowcode::scan::diffChosen);
    } else if (code == rowcode::scan::diffChosen) {
        full.enabled = diff.enabled = diff.checked = true;
        full.onClick = rebuild(rowcode::scan::fullChosen);
    } else if (code == rowcode::scan::fullOnly) {
        full.enabled = full.checked = true;
    } else {
        // Any code not matched above ends here too, with differential as the only choice.
        diff.enabled = diff.checked = true;
    }
    tasks[row].fullScan = full.checked;
    tasks[row].diffScan = diff.checked;
    placeCell(row, column::scanMode, controlCell({full, diff}, true));
}

void MainWindow::setStateText(int id, const QString &text)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // A fresh item also drops the fraction and tool tip that showProgress left on the former one.
    auto *item = new QTableWidgetItem(text);
    item->setForeground(QBrush(QColor(QStringLiteral("#008000")), Qt::SolidPattern));
    item->setTextAlignment(Qt::AlignCenter);
    ui->tableWidget->setItem(row, columnKeys.indexOf(column::state), item);
}

void MainWindow::setOperationButtons(int id, const QString &code)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // A code that matches none of these tests, such as none, disables both buttons.
    const bool manualOn = code == rowcode::operation::both || code == rowcode::operation::manualOnly;
    const bool automaticOn = code == rowcode::operation::both || code == rowcode::operation::automaticOnly;
    // The handlers capture the id and not the row, so they still reach the right task after rows
    // have shifted.
    const CellControl manual{QStringLiteral("手动备份"), {}, manualOn, false,
                             [this, id]() { taskRunner.startManualBackup(id); }};
    const CellControl automatic{QStringLiteral("自动备份"), {}, automaticOn, false,
                                [this, id]() { taskRunner.startAutoBackup(id); }};
    placeCell(row, column::operation, controlCell({manual, automatic}, false));
}

void MainWindow::setCancelDeleteButtons(int id, const QString &code)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    // Exactly one of the two buttons is enabled: any code other than cancel offers deletion.
    const bool running = code == rowcode::cancelDelete::cancel;
    const CellControl cancel{QStringLiteral("取消操作"), {}, running, false, [this, id]() { taskRunner.cancelTask(id); }};
    const CellControl remove{QStringLiteral("删除任务"), {}, !running, false, [this, id]() { deleteTask(id); }};
    placeCell(row, column::cancelDelete, controlCell({cancel, remove}, false));
}

void MainWindow::setSettingsButton(int id, const QString &code)
{
    const int row = rowOfTask(id);
    if (row < 0)
        return;
    const CellControl settings{QStringLiteral("设置"), {}, code == rowcode::settings::on, false,
                               [this, id]() { editTaskSetting(id); }};
    placeCell(row, column::settings, controlCell({settings}, false));
}
