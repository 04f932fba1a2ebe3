/*
 * Sets up the close prompt from its form and keeps the tick box's last clicked state, which can
 * still be read after the dialog has ended.
 */
#include "ui/QWDialogClose.h"
#include "ui_QWDialogClose.h"

#include "common/AppConstants.h"

#include <QIcon>

QWDialogClose::QWDialogClose(QWidget *parent) : QDialog(parent), ui(new Ui::QWDialogClose)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("关闭软件"));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));
}

QWDialogClose::~QWDialogClose()
{
    delete ui;
}

void QWDialogClose::on_hideToTrayChk_clicked(bool checked)
{
    hideToTray = checked;
}
