#pragma once
#include "engine/PassReport.h"

#include <QDialog>
#include <QList>
#include <QPair>

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogHistory;
}
QT_END_NAMESPACE

// "备份记录": the passes of one task, newest first, as its database keeps them. Choosing a pass lists
// the items it did not back up with their reasons; "导出" writes that list to a CSV file. Reads only:
// a task whose database is missing shows no passes and no file is made.
class QWDialogHistory : public QDialog
{
    Q_OBJECT

public:
    // label: the task as the user names it (its note, else its source folder).
    QWDialogHistory(int taskId, const QString &label, QWidget *parent = nullptr);
    ~QWDialogHistory() override;

    // Shows the items of the pass in row (0: the newest) and selects it; nothing for another row.
    void choosePass(int row);
    // Writes the items shown as a CSV file at path: UTF-8 with a byte-order mark (so that spreadsheet
    // programs on Windows take it for UTF-8), a header line, every field quoted, lines ended by CR LF.
    // False when the file could not be written.
    bool exportItems(const QString &path) const;

private slots:
    void on_exportBtn_clicked();

private:
    void fillPasses();

    Ui::QWDialogHistory *ui;
    int taskId;
    QString label;
    QList<QPair<qint64, PassReport>> passes; // row id and report, newest first
    int shownPass = -1;
    QList<FailedItem> shownItems;
};

// One CSV field: in double quotes, quotes inside doubled. A text a spreadsheet would take for a
// formula (=, +, -, @ first) gets an apostrophe in front, so that opening the file runs nothing.
QString csvField(const QString &text);
