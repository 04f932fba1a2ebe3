#pragma once
#include <QDialog>

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogGlobal;
}
QT_END_NAMESPACE

// Application-wide settings: start at logon, close to the tray, desktop link, the notice of days without
// a successful backup. Each control acts at once.
class QWDialogGlobal : public QDialog
{
    Q_OBJECT

public:
    explicit QWDialogGlobal(QWidget *parent = nullptr);
    ~QWDialogGlobal() override;

private slots:
    void on_autoStartChk_clicked(bool checked);
    void on_hideToTrayChk_clicked(bool checked);
    // Automatic passes started from now on take the new choice.
    void on_lowPriorityChk_clicked(bool checked);
    void on_skipOnBatteryChk_clicked(bool checked);
    void on_makeShortcutBtn_clicked();

private:
    Ui::QWDialogGlobal *ui;
};
