#pragma once
#include <QDialog>

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogClose;
}
QT_END_NAMESPACE

// The prompt on closing the main window: accepted means "hide to the tray", anything else means quit.
class QWDialogClose : public QDialog
{
    Q_OBJECT

public:
    explicit QWDialogClose(QWidget *parent = nullptr);
    ~QWDialogClose() override;

    // The state of "总是最小化到托盘" when the dialog ended.
    bool alwaysHideToTray() const { return hideToTray; }

private slots:
    void on_hideToTrayChk_clicked(bool checked);

private:
    Ui::QWDialogClose *ui;
    bool hideToTray = false;
};
