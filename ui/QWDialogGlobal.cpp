/*
 * Shows the program-wide settings and stores each change as soon as it is made, so closing the
 * dialog has nothing left to save. The constructor loads the current values; the slots write them
 * back. Autostart and the desktop link also report their result in a message box, through tell().
 */
#include "ui/QWDialogGlobal.h"
#include "ui_QWDialogGlobal.h"

#include "common/AppConstants.h"
#include "ui/Message.h"
#include "common/Paths.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/DesktopLink.h"
#include "store/GlobalTable.h"

#include <QIcon>

static void tell(const QString &text, bool ok)
{
    showMessage(QStringLiteral("温馨提示"), text, ok ? QStringLiteral("success") : QStringLiteral("fail"));
}

QWDialogGlobal::QWDialogGlobal(QWidget *parent) : QDialog(parent), ui(new Ui::QWDialogGlobal)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("软件全局设置"));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));

    // Ticked whenever the registered path names a file, even another installation's.
    ui->autoStartChk->setChecked(isFile(autostartPath()));

    // setChecked does not emit clicked, so loading the boxes does not run the slots that store
    // them.
    ui->hideToTrayChk->setChecked(hideToTrayChosen());
    ui->lowPriorityChk->setChecked(lowPriorityChosen());
    ui->skipOnBatteryChk->setChecked(skipOnBatteryChosen());

    ui->noSuccessDaysSpin->setValue(noSuccessNoticeDays());
    // Connected after setValue, which would otherwise store the value just loaded.
    connect(ui->noSuccessDaysSpin, &QSpinBox::valueChanged, this, [](int days) { storeNoSuccessNoticeDays(days); });

    ui->closeBtn->setFocus();
}

QWDialogGlobal::~QWDialogGlobal()
{
    delete ui;
}

void QWDialogGlobal::on_autoStartChk_clicked(bool checked)
{
    if (checked) {
        const QString target = autostartTarget();
        setAutostartPath(target);
        // Success is judged by reading the path back: it must equal the target just set.
        const bool ok = autostartPath() == target;
        tell(ok ? QStringLiteral("设置开机启动成功") : QStringLiteral("设置开机启动失败"), ok);
    } else {
        removeAutostart();
        // Removal is likewise judged by what remains: an empty path means nothing is registered.
        const bool ok = autostartPath().isEmpty();
        tell(ok ? QStringLiteral("设置成功") : QStringLiteral("设置失败"), ok);
    }
}

void QWDialogGlobal::on_hideToTrayChk_clicked(bool checked)
{
    storeHideToTray(checked);
}

void QWDialogGlobal::on_lowPriorityChk_clicked(bool checked)
{
    storeLowPriority(checked);
}

void QWDialogGlobal::on_skipOnBatteryChk_clicked(bool checked)
{
    storeSkipOnBattery(checked);
}

void QWDialogGlobal::on_makeShortcutBtn_clicked()
{
    const bool ok = makeDesktopLink();
    tell(ok ? QStringLiteral("创建桌面快捷方式成功") : QStringLiteral("创建桌面快捷方式失败"), ok);
}
