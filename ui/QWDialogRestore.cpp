/*
 * Browses and searches what a task's copy folder and versions hold, compares kept states with the
 * source, and restores the selection. Each slow job copies its input on the window's thread, runs
 * in a BackgroundWork and posts its result back as a queued call, so widgets and members are
 * changed on the window's thread alone. Results that come late are recognised by their path or
 * search generation and dropped. A restore runs in steps: startRestore claims the task and plans,
 * confirmRestore asks and starts the writing, and showRestoreEnd reports. All its ways out pass
 * through setRunning(false), which releases the claim.
 */
#include "ui/QWDialogRestore.h"
#include "ui_QWDialogRestore.h"

#include "common/AppConstants.h"
#include "common/ByteText.h"
#include "common/Time.h"
#include "engine/RestorePath.h"
#include "engine/TaskRun.h"
#include "store/DatabaseNames.h"
#include "ui/DisplayText.h"
#include "ui/Message.h"
#include "ui/PathCell.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QHeaderView>
#include <QIcon>
#include <QTreeWidget>

namespace {

// The raw relative path is stored beside the visible text because that text has gone through
// displayText. The roles belong to the two trees; the states table uses Qt::UserRole for a point
// index instead.
constexpr int kPathRole = Qt::UserRole;
constexpr int kIsDirRole = Qt::UserRole + 1;
// Set by showChildren once a folder's content has arrived. An item without it reads as false and
// is loaded when opened.
constexpr int kLoadedRole = Qt::UserRole + 2;
// Search results shown at most: more would only slow the list down; a longer name narrows them.
constexpr int kMaxResults = 2000;
// Finds are handed to the window in batches, at most this often.
constexpr qint64 kBatchMSecs = 100;

// Zero stands for no known time and gives a dash instead of a date.
QString timeText(qint64 seconds)
{
    return seconds == 0 ? QStringLiteral("—") : formatSeconds(QStringLiteral("yyyy-MM-dd hh:mm:ss"), double(seconds));
}

QString pointText(const RestorePoint &p)
{
    return p.isCopy() ? QStringLiteral("备份目录") : QStringLiteral("版本 ") + p.versionName;
}

QString matchText(CurrentMatch match)
{
    switch (match) {
    case CurrentMatch::Same:
        return QStringLiteral("相同");
    case CurrentMatch::Differs:
        return QStringLiteral("不同");
    case CurrentMatch::NoCurrent:
        return QStringLiteral("源目录中已没有");
    // Folders are not compared, so they leave the switch and get the dash.
    case CurrentMatch::Folder:
        break;
    }
    return QStringLiteral("—");
}

} // namespace

// Prepares the widgets and connections but loads nothing; setTask brings the data.
QWDialogRestore::QWDialogRestore(QWidget *parent) : QDialog(parent), ui(new Ui::QWDialogRestore)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("恢复文件"));
    setWindowFlags(Qt::WindowCloseButtonHint);
    // The size comes from the form, so this has to follow setupUi.
    setFixedSize(size());
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));

    ui->splitter->setSizes({460, 620});
    ui->treeWidget->header()->resizeSection(0, 280);
    ui->resultTree->header()->resizeSection(0, 300);
    ui->resultTree->hide();
    QTableWidget *states = ui->stateTable;
    states->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The first four columns get fixed starting widths and the last one takes the space that is
    // left.
    const int widths[] = {125, 140, 75, 140};
    for (int c = 0; c < 4; ++c)
        states->horizontalHeader()->resizeSection(c, widths[c]);
    states->horizontalHeader()->setStretchLastSection(true);
    states->verticalHeader()->setDefaultSectionSize(26);
    ui->progressBar->hide();
    ui->cancelBtn->setEnabled(false);

    connect(ui->treeWidget, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (!item->data(0, kLoadedRole).toBool())
            loadChildren(item->data(0, kPathRole).toString());
    });
    // Both trees feed the same states list. The current item is null when a tree is emptied, and
    // the list is then left alone.
    for (QTreeWidget *tree : {ui->treeWidget, ui->resultTree}) {
        connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
            if (current)
                loadStates(current->data(0, kPathRole).toString());
        });
    }
    // A single shot that is restarted on each keystroke: the search runs after 250 ms without
    // typing.
    searchDelay.setSingleShot(true);
    searchDelay.setInterval(250);
    connect(&searchDelay, &QTimer::timeout, this, &QWDialogRestore::startSearch);
    // Goes through the overridden reject, so closing this way also stops a running restore.
    connect(ui->closeBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The workers hold this and, for a restore, a pointer to the owner, so each must have ended before
// anything is destroyed. Calls they have queued but not yet delivered are discarded with the
// object.
QWDialogRestore::~QWDialogRestore()
{
    restoreWork.stopAndWait();
    searchWork.stopAndWait();
    statesWork.stopAndWait();
    childrenWork.stopAndWait();
    delete ui;
}

void QWDialogRestore::setTask(const TaskRecord &record)
{
    task = record;
    setWindowTitle(QStringLiteral("恢复文件（%1）").arg(taskNumberText(task.id)));
    loadRestorePoints(task, kMainDatabase, points);
    // One point is taken as the copy folder's: 4 points are 3 versions. An empty list gives -1,
    // and the label then leaves the count out, as it does for 0.
    const int versions = int(points.size()) - 1;
    ui->taskLab->setText(QStringLiteral("源目录：") + displayText(task.targetPath) + QStringLiteral("    备份到：")
                         + displayText(task.savePath)
                         + (versions > 0 ? QStringLiteral("    版本：%1 个").arg(versions) : QString()));
    // Clearing the tree deletes its items, so the hash of pointers to them has to be emptied with
    // it.
    ui->treeWidget->clear();
    folderItems.clear();
    loadChildren(QString());
}

// The points are copied so that the worker never reads the member. Unlike loadStates, this does
// not call stopAll: several folders may be opened in a row and each needs its answer.
void QWDialogRestore::loadChildren(const QString &relative)
{
    const QList<RestorePoint> from = points;
    childrenWork.start([this, from, relative](const std::atomic<bool> &stop) {
        const QList<KeptChild> children = keptChildren(from, relative);
        if (!stop)
            QMetaObject::invokeMethod(this, [this, relative, children]() { showChildren(relative, children); },
                                      Qt::QueuedConnection);
    });
}

// Receives one folder's content and hangs it below that folder's item, or at the top for an empty
// path.
void QWDialogRestore::showChildren(const QString &relative, const QList<KeptChild> &children)
{
    QTreeWidgetItem *parent = relative.isEmpty() ? nullptr : folderItems.value(relative);
    // The folder is no longer in the tree, as after setTask emptied it, so the answer has no place
    // to go.
    if (!relative.isEmpty() && !parent)
        return;
    if (parent) {
        parent->setData(0, kLoadedRole, true);
        // An opened folder that proves empty loses the arrow it was given before its content was
        // known.
        if (children.isEmpty())
            parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
    QList<QTreeWidgetItem *> items;
    for (const KeptChild &c : children) {
        auto *item = new QTreeWidgetItem({displayText(c.name), keptWhereText(c.points)});
        // At the top the name is the whole path; below it, folder docs and name a.txt give
        // docs/a.txt. This key finds the item again in folderItems.
        const QString path = relative.isEmpty() ? c.name : relative + QLatin1Char('/') + c.name;
        item->setData(0, kPathRole, path);
        item->setData(0, kIsDirRole, c.isDir);
        item->setIcon(0, style()->standardIcon(c.isDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        // What the copy folder no longer holds survives only in versions: shown apart, in words too.
        if (c.points.isEmpty() || c.points.first() != 0 || !points.first().isCopy()) {
            item->setForeground(0, QColor(QStringLiteral("#8a5a00")));
            item->setForeground(1, QColor(QStringLiteral("#8a5a00")));
        }
        // The arrow is forced on while the folder has no child items, since opening it is what
        // triggers the load.
        if (c.isDir) {
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            folderItems.insert(path, item);
        }
        items.append(item);
    }
    if (parent)
        parent->addChildren(items);
    else
        ui->treeWidget->addTopLevelItems(items);
}

// holding has indexes into points, and the copy folder counts only if index 0 comes first. With a
// copy at index 0, {0, 1, 3} reads as the copy folder and 2 versions, and {2, 3} as only in 2
// versions.
QString QWDialogRestore::keptWhereText(const QList<int> &holding) const
{
    const bool inCopy = !holding.isEmpty() && holding.first() == 0 && !points.isEmpty() && points.first().isCopy();
    const int versions = int(holding.size()) - (inCopy ? 1 : 0);
    if (inCopy)
        return versions > 0 ? QStringLiteral("备份目录和 %1 个版本").arg(versions) : QStringLiteral("备份目录");
    return QStringLiteral("仅在 %1 个版本中").arg(versions);
}

void QWDialogRestore::loadStates(const QString &relative)
{
    // The same path listed again (after a restore) keeps the state chosen in it.
    statesChoice = relative == statesPath ? chosenPoint() : -1;
    // Set after the line above has compared the old path, and before the table is cleared:
    // chosenPoint reads the selection, which the clearing removes.
    statesPath = relative;
    ui->pathLab->setText(displayText(relative.isEmpty() ? task.targetPath : relative));
    ui->stateTable->setRowCount(0);
    const QList<RestorePoint> from = points;
    const QString current = pathBelow(task.targetPath, relative);
    const bool byMd5 = task.setting.contrast.md5;
    // Comparing may mean reading whole files, so work for the item left behind is told to stop
    // before the new one starts.
    statesWork.stopAll();
    statesWork.start([this, from, relative, current, byMd5](const std::atomic<bool> &stop) {
        const QList<KeptState> states = keptStates(from, relative);
        QList<CurrentMatch> matches;
        for (const KeptState &s : states) {
            // Returning without posting keeps the two lists equal in length, as showStates reads
            // matches by the row of states.
            if (stop)
                return;
            matches.append(compareWithCurrent(from.at(s.point).root, relative, s.item, current, byMd5, &stop,
                                              from.at(s.point).remote.get()));
        }
        QMetaObject::invokeMethod(this, [this, relative, states, matches]() { showStates(relative, states, matches); },
                                  Qt::QueuedConnection);
    });
}

void QWDialogRestore::showStates(const QString &relative, const QList<KeptState> &states,
                                 const QList<CurrentMatch> &matches)
{
    // Another item was chosen while this answer was on its way; its own answer will fill the
    // table.
    if (relative != statesPath)
        return;
    QTableWidget *table = ui->stateTable;
    table->setRowCount(int(states.size()));
    for (int row = 0; row < states.size(); ++row) {
        const KeptState &s = states.at(row);
        const RestorePoint &p = points.at(s.point);
        const bool isFile = s.item.kind == KeptItem::Kind::File;
        const QStringList cells = {
            p.isCopy() ? QStringLiteral("备份目录") : QStringLiteral("版本 ") + p.versionName,
            timeText(p.time),
            isFile ? byteText(s.item.size) : QStringLiteral("文件夹"),
            timeText(s.item.modifiedMSecs / 1000),
            matchText(matches.at(row)),
        };
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            // Every cell carries the point's index, so chosenPoint can read it from whichever
            // selected cell comes first.
            item->setData(Qt::UserRole, s.point);
            if (matches.at(row) == CurrentMatch::Differs)
                item->setForeground(QColor(QStringLiteral("#c0392b")));
            table->setItem(row, c, item);
        }
    }
    // Row 0 is the default. A statesChoice of -1, set for a newly chosen path, matches no point
    // and so keeps that default.
    int chosenRow = 0;
    for (int row = 0; row < states.size(); ++row) {
        if (states.at(row).point == statesChoice)
            chosenRow = row;
    }
    if (!states.isEmpty())
        table->selectRow(chosenRow);
}

int QWDialogRestore::chosenPoint() const
{
    const QList<QTableWidgetItem *> chosen = ui->stateTable->selectedItems();
    return chosen.isEmpty() ? 0 : chosen.first()->data(Qt::UserRole).toInt();
}

// The search box shows one tree and hides the other, so visibility tells which selection counts.
// The order is the one Qt reports, not that of the rows.
QStringList QWDialogRestore::selectedPaths() const
{
    const QTreeWidget *tree = ui->resultTree->isVisible() ? ui->resultTree : ui->treeWidget;
    QStringList paths;
    for (const QTreeWidgetItem *item : tree->selectedItems())
        paths.append(item->data(0, kPathRole).toString());
    return paths;
}

void QWDialogRestore::on_searchLine_textChanged(const QString &text)
{
    const bool searching = !text.trimmed().isEmpty();
    ui->treeWidget->setVisible(!searching);
    ui->resultTree->setVisible(searching);
    if (!searching) {
        // Emptying the box has to end all three stages: the waiting timer, the running worker and,
        // through the new generation, batches already queued.
        searchDelay.stop();
        searchWork.stopAll();
        ++searchGeneration;
        ui->searchLab->clear();
        return;
    }
    // Typing on restarts the wait: a search begins once the text rests for a moment.
    ++searchGeneration;
    // The number raised above makes addFound ignore what the old search still delivers while the
    // timer runs.
    searchWork.stopAll();
    ui->searchLab->setText(QStringLiteral("正在搜索…"));
    searchDelay.start();
}

// Starts from empty results and gives the worker a generation of its own, which comes back with
// each batch.
void QWDialogRestore::startSearch()
{
    searchWork.stopAll();
    const quint64 generation = ++searchGeneration;
    // The items die with clear, so the hashes keyed by path are reset together with the tree.
    ui->resultTree->clear();
    resultItems.clear();
    resultPoints.clear();
    moreResults = false;
    ui->searchLab->setText(QStringLiteral("正在搜索…"));
    const QList<RestorePoint> from = points;
    const QString text = ui->searchLine->text().trimmed();
    searchWork.start([this, from, text, generation](const std::atomic<bool> &stop) {
        QList<FoundItem> batch;
        QElapsedTimer since;
        since.start();
        // Posts the finds gathered so far. The inner lambda takes its own copy of batch, so
        // clearing it afterwards does not touch what was posted.
        const auto hand = [&](bool finished) {
            QMetaObject::invokeMethod(this, [this, generation, batch, finished]() { addFound(generation, batch, finished); },
                                      Qt::QueuedConnection);
            batch.clear();
            since.restart();
        };
        // The clock is looked at only when a find comes in. Finds made less than 100 ms after the
        // last batch wait for a later find or for the final call.
        searchKeptNames(from, text, [&](const FoundItem &f) {
            batch.append(f);
            if (since.elapsed() >= kBatchMSecs)
                hand(false);
        }, stop);
        // The final batch goes out even when empty, since it is what changes the label from
        // searching to the total. A stopped search has nobody waiting for it.
        if (!stop)
            hand(true);
    });
}

// Merges finds by path: a file found in the copy folder and in two versions comes as three finds
// but makes one row, whose second column grows with them.
void QWDialogRestore::addFound(quint64 generation, const QList<FoundItem> &found, bool finished)
{
    if (generation != searchGeneration)
        return;
    for (const FoundItem &f : found) {
        QTreeWidgetItem *item = resultItems.value(f.relative);
        if (!item) {
            // At the limit new paths are dropped, but the loop goes on: later finds may belong to
            // rows already shown and still add their point.
            if (resultItems.size() >= kMaxResults) {
                moreResults = true;
                continue;
            }
            item = new QTreeWidgetItem({displayText(f.relative), QString()});
            item->setData(0, kPathRole, f.relative);
            item->setData(0, kIsDirRole, f.isDir);
            item->setIcon(0, style()->standardIcon(f.isDir ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
            ui->resultTree->addTopLevelItem(item);
            resultItems.insert(f.relative, item);
        }
        // Creates an empty list for a new path. A point is added once, so a repeated find does not
        // raise the number of versions shown.
        QList<int> &in = resultPoints[f.relative];
        if (!in.contains(f.point))
            in.append(f.point);
        item->setText(1, keptWhereText(in));
    }
    const QString count = moreResults
        ? QStringLiteral("只列出前 %1 项，请输入更长的名称").arg(kMaxResults)
        : QStringLiteral("找到 %1 项").arg(resultItems.size());
    ui->searchLab->setText(finished ? count : QStringLiteral("正在搜索… ") + count);
}

ExistingFiles QWDialogRestore::existingChoice() const
{
    if (ui->replaceRdo->isChecked())
        return ExistingFiles::Replace;
    if (ui->olderRdo->isChecked())
        return ExistingFiles::ReplaceOlder;
    // Skip is also the answer when no button is checked, so existing files are replaced only on an
    // explicit choice.
    return ExistingFiles::Skip;
}

void QWDialogRestore::on_restoreBtn_clicked()
{
    startRestore(task.targetPath, true);
}

void QWDialogRestore::on_restoreToBtn_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择恢复到的文件夹"), QDir::homePath());
    if (!folder.isEmpty())
        startRestore(folder, false);
}

void QWDialogRestore::on_cancelBtn_clicked()
{
    // Only asks the worker to stop and returns at once. The buttons come back when the worker's
    // last queued call reaches setRunning(false).
    restoreWork.stopAll();
    ui->progressLab->setText(QStringLiteral("正在停止…"));
}

// Waits for the worker, so the window does not respond until the restore has come to a stop. The
// other workers are left to the destructor.
void QWDialogRestore::reject()
{
    restoreWork.stopAndWait();
    QDialog::reject();
}

void QWDialogRestore::setRunning(bool running)
{
    ui->restoreBtn->setEnabled(!running);
    ui->restoreToBtn->setEnabled(!running);
    ui->existingGrp->setEnabled(!running);
    ui->cancelBtn->setEnabled(running);
    ui->progressBar->setVisible(running);
    if (!running) {
        ui->progressLab->clear();
        // Destroys the TaskRun the restore works with, so this may run only when no worker uses it
        // any more.
        owner.reset();
    }
}

void QWDialogRestore::startRestore(const QString &target, bool keepPaths)
{
    const QStringList items = selectedPaths();
    // Checked before the task is claimed, so a click without a selection does not touch the lock.
    if (items.isEmpty() || points.isEmpty()) {
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("请先在左侧选择要恢复的文件或文件夹"), QStringLiteral("information"));
        return;
    }
    // One lock with the task's passes, here and in the command-line tool; an automatic run of the
    // window lets it go between its passes.
    owner = std::make_unique<TaskRun>(task.id);
    if (!owner->claim() && owner->inUseElsewhere()) {
        owner.reset();
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("该任务正在备份，或正由命令行工具使用，请等它结束后再恢复"),
                    QStringLiteral("information"));
        return;
    }
    // Everything the worker needs is read from the widgets now: it may not touch them, and the
    // selection can still change while it runs.
    RestoreRequest request;
    request.point = points.value(chosenPoint());
    request.items = items;
    request.target = target;
    request.keepPaths = keepPaths;
    request.existing = existingChoice();
    request.keptRoots = {task.savePath, task.setting.version.saveDir};
    setRunning(true);
    // An empty range makes Qt show a busy bar, as the amount of work is unknown until the plan is
    // made.
    ui->progressBar->setRange(0, 0);
    ui->progressLab->setText(QStringLiteral("正在统计要恢复的文件…"));
    restoreWork.start([this, request](const std::atomic<bool> &stop) {
        const RestorePlan plan = planRestore(request, stop);
        // One of the two calls has to be posted. Without it the buttons would stay disabled and
        // the task claimed.
        if (stop)
            QMetaObject::invokeMethod(this, [this]() { setRunning(false); }, Qt::QueuedConnection);
        else
            QMetaObject::invokeMethod(this, [this, plan]() { confirmRestore(plan); }, Qt::QueuedConnection);
    });
}

// Runs on the window's thread with the claim still held, so the task stays reserved while the user
// reads the question.
void QWDialogRestore::confirmRestore(const RestorePlan &plan)
{
    if (plan.failed) {
        setRunning(false);
        showMessage(QStringLiteral("温馨提示"), plan.failure, QStringLiteral("fail"));
        return;
    }
    // Built once for both messages below: what is left out is also told when there is nothing to
    // write.
    const QString left = plan.leftCount > 0
        ? QStringLiteral("\n不恢复的 %1 项：\n").arg(plan.leftCount) + failedItemsText(plan.left, plan.leftCount)
        : QString();
    if (plan.files == 0) {
        setRunning(false);
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("没有需要写入的文件。") + left, QStringLiteral("information"));
        return;
    }
    // The target goes in with the last call, which fills %3 and %4 in one pass, so a percent sign
    // in the folder's name is not taken for a placeholder.
    QString text = QStringLiteral("将从“%1”恢复 %2 个文件，共 %3，写入：\n%4\n")
                       .arg(pointText(plan.request.point))
                       .arg(plan.files)
                       .arg(byteText(plan.bytes), displayText(plan.request.target));
    if (plan.replaced > 0)
        text += QStringLiteral("其中 %1 个文件将替换目标位置已有的文件。\n").arg(plan.replaced);
    text += QStringLiteral("不会删除任何文件。") + left + QStringLiteral("\n\n是否继续？");
    ui->progressBar->hide();
    ui->progressLab->setText(QStringLiteral("等待确认…"));
    // Any answer but Yes, closing the box included, ends the restore before a file is written.
    if (showMessage(QStringLiteral("确认恢复"), text, QStringLiteral("question")) != QMessageBox::Yes) {
        setRunning(false);
        return;
    }
    // Switches from the busy bar to thousandths, which keeps byte totals beyond the range of int
    // out of the bar.
    ui->progressBar->setRange(0, 1000);
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    ui->progressLab->setText(QStringLiteral("正在恢复…"));
    // The worker borrows the object while the member keeps it. It stays alive because
    // setRunning(false) comes after the worker's last call and the destructor waits for the worker
    // first.
    TaskRun *run = owner.get();
    restoreWork.start([this, plan, run](const std::atomic<bool> &stop) {
        const PassReport report = run->restore(plan, stop, [this](const PassProgress &p) {
            QMetaObject::invokeMethod(this, [this, p]() { showRestoreProgress(p); }, Qt::QueuedConnection);
        });
        // Posted after a stop as well: a cancelled restore ends through its report like any other.
        QMetaObject::invokeMethod(this, [this, report]() { showRestoreEnd(report); }, Qt::QueuedConnection);
    });
}

void QWDialogRestore::showRestoreProgress(const PassProgress &p)
{
    // The cancel button is enabled exactly while a restore is planned or runs, so it serves as the
    // flag that drops late progress.
    if (!ui->cancelBtn->isEnabled())
        return;
    // The total is 0 when all files are empty, which would divide by zero. Multiplying first keeps
    // the fraction: 300 of 1200 bytes gives 250, whereas 300 / 1200 in integers is 0.
    if (p.bytesTotal > 0)
        ui->progressBar->setValue(int(p.bytesDone * 1000 / p.bytesTotal));
    ui->progressLab->setText(QStringLiteral("已恢复 %1 / %2 个文件，%3 / %4")
                                 .arg(p.itemsDone)
                                 .arg(p.itemsTotal)
                                 .arg(byteText(p.bytesDone), byteText(p.bytesTotal)));
}

void QWDialogRestore::showRestoreEnd(const PassReport &report)
{
    // Comes first so that the claim is released before the message box below waits for the user.
    setRunning(false);
    // What the states compare with may have changed.
    loadStates(statesPath);
    QString text;
    // Files written are the new and the replaced ones together: 3 new and 2 replaced are reported
    // as 5.
    switch (report.outcome) {
    case Outcome::Success:
        text = QStringLiteral("恢复完成：写入 %1 个文件（新建 %2 个，替换 %3 个），共 %4。")
                   .arg(report.newItems + report.changedItems)
                   .arg(report.newItems)
                   .arg(report.changedItems)
                   .arg(byteText(report.bytesCopied));
        break;
    case Outcome::Warning:
        text = QStringLiteral("恢复完成，但有 %1 项没有恢复。写入 %2 个文件，共 %3。")
                   .arg(report.failedCount)
                   .arg(report.newItems + report.changedItems)
                   .arg(byteText(report.bytesCopied));
        break;
    case Outcome::Cancelled:
        text = QStringLiteral("恢复已停止：已写入 %1 个文件，没有写完的文件不会留下。").arg(report.newItems + report.changedItems);
        break;
    case Outcome::Failed:
        text = report.failure;
        break;
    }
    // The true count goes along with the list, which may hold fewer items than failed.
    if (!report.items.isEmpty())
        text += QStringLiteral("\n\n") + failedItemsText(report.items, report.failedCount);
    // A restore with items left over and a cancelled one both get the neutral information look.
    showMessage(QStringLiteral("温馨提示"), text,
                report.outcome == Outcome::Success ? QStringLiteral("success")
                : report.outcome == Outcome::Failed ? QStringLiteral("fail")
                                                    : QStringLiteral("information"));
}
