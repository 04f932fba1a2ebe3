/*
 * Shows the paths a pass changed as a three-column table whose third column offers a folder menu
 * on right click. The constructor sets up the table and its menu while it is still empty. fillRows
 * then turns a PassResult into rows through addRow and ends with adjustColumns, which picks the
 * layout by whether there are rows. The real path travels in the path cell's Qt::UserRole, and the
 * menu reads it from there instead of parsing the shown text.
 */
#include "ui/QWDialogShowRenew.h"
#include "ui_QWDialogShowRenew.h"

#include "common/AppConstants.h"
#include "common/Paths.h"
#include "ui/DisplayText.h"
#include "ui/Shell.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>

namespace {

const int pathColumn = 2;

// The folder of a listed path: a file's own folder, else the path itself.
void openPathMenu(QTableWidget *table, const QPoint &pos)
{
    QTableWidgetItem *item = table->itemAt(pos);
    // itemAt gives null for a click below the last row, so that test must come first.
    if (!item || item->column() != pathColumn)
        return;
    QMenu menu;
    QAction *open = menu.addAction(QStringLiteral("打开文件夹"));
    // pos is in viewport coordinates, so the viewport maps it to the screen. exec returns null
    // when the menu is dismissed, which also ends here.
    if (menu.exec(table->viewport()->mapToGlobal(pos)) != open)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    openFolder(isFile(path) ? QFileInfo(path).path() : path);
}

} // namespace

QWDialogShowRenew::QWDialogShowRenew(QWidget *parent)
    : QDialog(parent), ui(new Ui::QWDialogShowRenew)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("查看更新文件"));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));

    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("类型"), QStringLiteral("动作"), QStringLiteral("路径（右键打开文件夹）")});
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setDefaultSectionSize(30);
    table->setAlternatingRowColors(true);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, table,
            [table](const QPoint &pos) { openPathMenu(table, pos); });
    table->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView{background-color:#f0f0f0;}QHeaderView::section{height:32px;color:#000;"
        "border:1px solid #cbcbcb;border-left-width:0;background:transparent;}"));

    adjustColumns();
}

QWDialogShowRenew::~QWDialogShowRenew()
{
    delete ui;
}

// Rows are appended after those already listed, and the columns are adjusted once at the end. Code
// that calls addRow directly has to call adjustColumns itself, or a table that was empty stays
// disabled.
void QWDialogShowRenew::fillRows(const PassResult &result)
{
    for (const RenewItem &item : renewItems(result))
        addRow(item);
    adjustColumns();
}

void QWDialogShowRenew::addRow(const RenewItem &item)
{
    QTableWidget *table = ui->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    auto *type = new QTableWidgetItem(item.type);
    type->setTextAlignment(Qt::AlignCenter);
    auto *action = new QTableWidgetItem(item.action);
    action->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, 0, type);
    table->setItem(row, 1, action);
    // A move reads old → new; opening goes to where it is now.
    auto *path = new QTableWidgetItem(item.from.isEmpty() ? displayText(item.path)
                                                          : displayText(item.from) + QStringLiteral(" → ")
                                                                + displayText(item.path));
    // Moving a/x to b/x shows "a/x → b/x" but stores only b/x.
    path->setData(Qt::UserRole, item.path);
    table->setItem(row, pathColumn, path);
}

void QWDialogShowRenew::adjustColumns()
{
    QTableWidget *table = ui->tableWidget;
    QHeaderView *header = table->horizontalHeader();
    if (table->rowCount() == 0) {
        table->setEnabled(false);
        header->setSectionResizeMode(QHeaderView::Stretch);
        return;
    }
    table->setEnabled(true);
    // Stretch mode ignores resizeSection, so the mode has to change before the widths are set.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->resizeSection(0, 80);
    header->resizeSection(1, 80);
    header->resizeSection(pathColumn, 450);
}
