#pragma once
#include "engine/PassResult.h"

#include <QDialog>

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogShowRenew;
}
QT_END_NAMESPACE

// Read-only list of the paths a pass changed; the path column opens a path's folder.
class QWDialogShowRenew : public QDialog
{
    Q_OBJECT

public:
    explicit QWDialogShowRenew(QWidget *parent = nullptr);
    ~QWDialogShowRenew() override;

    void fillRows(const PassResult &result);
    void addRow(const RenewItem &item);
    void adjustColumns();

private:
    Ui::QWDialogShowRenew *ui;
};
