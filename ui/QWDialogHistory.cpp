/*
 * Lists a task's backup passes in one table and, for the chosen pass, the items it failed to back
 * up in a second table, which can be exported as CSV. The constructor loads the pass reports from
 * the task's database once and then shows the first pass. A click or key move in the pass table
 * leads to choosePass, which reads that pass's failed items and rebuilds the summary and the item
 * table. The table row doubles as the index into the loaded reports, so both must keep the same
 * order. The export writes the failed items already in memory and does not query again.
 */
#include "ui/QWDialogHistory.h"
#include "ui_QWDialogHistory.h"

#include "common/AppConstants.h"
#include "common/ByteText.h"
#include "common/Time.h"
#include "engine/Words.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "ui/DisplayText.h"
#include "ui/Message.h"
#include "ui/PathCell.h"
#include "ui/RowLook.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QIcon>
#include <QSaveFile>

namespace {

// Picks the two largest fitting units and drops the rest: 45 gives 45 秒, 125 gives 2 分 5 秒, and
// 7384 gives 2 小时 3 分, its last 4 seconds left out.
QString durationText(qint64 seconds)
{
    // A negative span, as when the clock was set back during a pass, also lands here and is shown
    // as 0.
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(qMax<qint64>(0, seconds));
    if (seconds < 3600)
        return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

// The item is returned without an owner; the table takes it over in setItem. Vertical centring is
// added to whatever is passed, so a caller can ask for plain AlignLeft.
QTableWidgetItem *cellItem(const QString &text, Qt::Alignment alignment = Qt::AlignCenter)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    return item;
}

// What the user reads about a pass above its items.
QString summaryOf(const PassReport &report, int itemsKept)
{
    QString text = QStringLiteral("%1 开始的备份：%2。")
                       .arg(formatSeconds(QStringLiteral("yyyy-MM-dd hh:mm:ss"), double(report.startTime)),
                            outcomeText(report.outcome));
    // The failure text goes in as it stands, while the warning below gets its full stop here.
    if (!report.failure.isEmpty())
        text += report.failure;
    if (!report.warning.isEmpty())
        text += report.warning + QStringLiteral("。");
    if (report.movedItems > 0)
        text += QStringLiteral("移动 %1 项。").arg(report.movedItems);
    if (report.removalsPlanned > 0)
        text += QStringLiteral("计划删除 %1 项（%2），已删除 %3 项。")
                    .arg(report.removalsPlanned)
                    .arg(byteText(report.removalBytesPlanned))
                    .arg(report.removalsDone);
    // Left out on purpose, so no warning: said all the same.
    if (report.skipped.total() > 0)
        text += QStringLiteral("按设置不备份：%1。").arg(skippedText(report.skipped));
    // The count in the report decides, not the number of items loaded, so failures are mentioned
    // even when none of their items were kept.
    if (report.failedCount == 0)
        return text + QStringLiteral("没有未备份的项目。");
    text += QStringLiteral("共 %1 个项目未备份").arg(report.failedCount);
    // With 5000 failures and 1000 items kept, the text says that the first 1000 are listed; with
    // equal numbers this part is left out.
    if (itemsKept < report.failedCount)
        text += QStringLiteral("，下面列出记录下来的前 %1 个").arg(itemsKept);
    return text + QStringLiteral("：");
}

} // namespace

QString csvField(const QString &text)
{
    QString field = text;
    // The emptiness test must come first, since front() may not be called on an empty string.
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too. The text =A"B leaves here as "'=A""B".
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

// Sets up both tables before any data is loaded, then fills the pass list and shows its first row.
// With no passes, choosePass(0) returns at once and the notice set by fillPasses stays.
QWDialogHistory::QWDialogHistory(int taskId, const QString &label, QWidget *parent)
    : QDialog(parent), ui(new Ui::QWDialogHistory), taskId(taskId), label(label)
{
    ui->setupUi(this);
    // The number qinglange-cli knows the task by.
    setWindowTitle(QStringLiteral("备份记录（%1）").arg(taskNumberText(taskId)));
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));
    ui->taskLabel->setText(QStringLiteral("任务：") + label);

    QTableWidget *passTable = ui->passTable;
    passTable->setColumnCount(10);
    passTable->setHorizontalHeaderLabels({QStringLiteral("开始时间"), QStringLiteral("用时"), QStringLiteral("方式"),
                                          QStringLiteral("结果"), QStringLiteral("新增"), QStringLiteral("更新"),
                                          QStringLiteral("删除"), QStringLiteral("复制"), QStringLiteral("未备份"),
                                          QStringLiteral("按设置不备份")});
    passTable->verticalHeader()->setVisible(false);
    passTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the call for all columns, which would otherwise set this one back to Stretch;
    // the columns must exist by then as well.
    passTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The signal also fires when the current cell moves sideways within a row; comparing the rows
    // keeps that from counting as a new choice.
    connect(passTable, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previous, int) {
                if (row != previous)
                    choosePass(row);
            });

    QTableWidget *itemTable = ui->itemTable;
    itemTable->setColumnCount(3);
    itemTable->setHorizontalHeaderLabels({QStringLiteral("路径"), QStringLiteral("操作"), QStringLiteral("原因")});
    itemTable->verticalHeader()->setVisible(false);
    itemTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    itemTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    itemTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    fillPasses();
    choosePass(0);
}

QWDialogHistory::~QWDialogHistory()
{
    delete ui;
}

// Row n of the table shows passes.at(n), and choosePass relies on it: sorting the table on its own
// would show the wrong pass.
void QWDialogHistory::fillPasses()
{
    // Opening a missing file would make an empty one.
    if (QFile::exists(taskDatabaseFile(taskId))) {
        // The handle lives for this block only. choosePass uses the same connection name, and the
        // two handles never exist at the same time.
        const DatabaseHandle history(taskDatabaseName(taskId), historyConnectionName(taskId));
        passes = loadPassReports(history.connection());
    }
    QTableWidget *table = ui->passTable;
    table->setRowCount(int(passes.size()));
    for (int row = 0; row < passes.size(); ++row) {
        const PassReport &r = passes.at(row).second;
        table->setItem(row, 0, cellItem(formatSeconds(QStringLiteral("yyyy-MM-dd hh:mm:ss"), double(r.startTime))));
        table->setItem(row, 1, cellItem(durationText(r.endTime - r.startTime)));
        table->setItem(row, 2, cellItem(textOf(r.kind)));
        QTableWidgetItem *outcome = cellItem(outcomeText(r.outcome));
        outcome->setForeground(outcomeColor(r.outcome));
        // The tooltip has room for one text: a failure takes precedence over a warning.
        if (!r.failure.isEmpty() || !r.warning.isEmpty())
            outcome->setToolTip(r.failure.isEmpty() ? r.warning : r.failure);
        table->setItem(row, 3, outcome);
        table->setItem(row, 4, cellItem(QString::number(r.newItems)));
        table->setItem(row, 5, cellItem(QString::number(r.changedItems)));
        table->setItem(row, 6, cellItem(QString::number(r.deletedItems)));
        table->setItem(row, 7, cellItem(byteText(r.bytesCopied)));
        table->setItem(row, 8, cellItem(QString::number(r.failedCount)));
        QTableWidgetItem *skipped = cellItem(QString::number(r.skipped.total()));
        skipped->setToolTip(skippedText(r.skipped));
        table->setItem(row, 9, skipped);
    }
    if (passes.isEmpty())
        ui->passSummary->setText(QStringLiteral("这个任务还没有备份记录。"));
}

void QWDialogHistory::choosePass(int row)
{
    // The row is -1 when the table has no current cell. The test against shownPass also ends the
    // repeat call that selectRow causes below through currentCellChanged.
    if (row < 0 || row >= passes.size() || row == shownPass)
        return;
    shownPass = row;
    const PassReport &report = passes.at(row).second;
    shownItems.clear();
    // A pass without failures needs no query. The file is checked again because it may have gone
    // since the list was loaded; the item list then stays empty.
    if (report.failedCount > 0 && QFile::exists(taskDatabaseFile(taskId))) {
        const DatabaseHandle history(taskDatabaseName(taskId), historyConnectionName(taskId));
        shownItems = loadFailedItems(passes.at(row).first, history.connection());
    }
    ui->passSummary->setText(summaryOf(report, int(shownItems.size())));
    QTableWidget *table = ui->itemTable;
    table->setRowCount(int(shownItems.size()));
    for (int i = 0; i < shownItems.size(); ++i) {
        const FailedItem &item = shownItems.at(i);
        table->setItem(i, 0, cellItem(displayText(item.path), Qt::AlignLeft));
        table->setItem(i, 1, cellItem(operationText(item.operation)));
        table->setItem(i, 2, cellItem(reasonWithError(item.reason, item.systemError), Qt::AlignLeft));
    }
    // Follows the items actually loaded, so a pass whose failures were not kept offers no export.
    ui->exportBtn->setEnabled(!shownItems.isEmpty());
    ui->passTable->selectRow(row);
}

bool QWDialogHistory::exportItems(const QString &path) const
{
    // The mark U+FEFF becomes the three bytes EF BB BF in toUtf8. Reason and system error get a
    // column each here, whereas the table joins them in one cell.
    QString text = QStringLiteral("\uFEFF") + csvField(QStringLiteral("路径")) + QLatin1Char(',')
        + csvField(QStringLiteral("操作")) + QLatin1Char(',') + csvField(QStringLiteral("原因")) + QLatin1Char(',')
        + csvField(QStringLiteral("系统错误")) + QStringLiteral("\r\n");
    for (const FailedItem &item : shownItems) {
        text += csvField(displayText(item.path)) + QLatin1Char(',') + csvField(operationText(item.operation)) + QLatin1Char(',')
            + csvField(reasonText(item.reason)) + QLatin1Char(',') + csvField(item.systemError) + QStringLiteral("\r\n");
    }
    // Written whole or not at all: a file cut off half-way would pass for the full list.
    QSaveFile file(path);
    // The chain stops at the first failure, so commit runs only after a full write. Without
    // commit, QSaveFile drops its temporary file and leaves an older file at path as it was.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

void QWDialogHistory::on_exportBtn_clicked()
{
    if (shownPass < 0)
        return;
    // The time is written without colons, which Windows does not allow in file names.
    const QString name = QStringLiteral("未备份项目-%1-%2.csv")
                             .arg(taskId)
                             .arg(formatSeconds(QStringLiteral("yyyyMMdd-hhmmss"),
                                                double(passes.at(shownPass).second.startTime)));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出未备份的项目"),
                                                      QDir::home().filePath(name), QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means that the file dialog was cancelled.
    if (path.isEmpty())
        return;
    if (exportItems(path))
        showMessage(QStringLiteral("导出成功"), QStringLiteral("已导出到：") + path, QStringLiteral("success"));
    else
        showMessage(QStringLiteral("导出失败"), QStringLiteral("无法写入文件：") + path, QStringLiteral("fail"));
}
