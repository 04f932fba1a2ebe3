#pragma once
#include "store/TaskRecord.h"
#include "store/TaskSetting.h"
#include "remote/SftpUrl.h"
#include "ui/DetachedWork.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class VersionRetentionEdit;
class QSpinBox;
struct VersionSpace;

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogSetting;
}
QT_END_NAMESPACE

// Edits one TaskSetting: the defaults for new tasks, a stored task's settings, or a new task's own.
// The run always ends rejected; resultSetting().enable tells a confirmed run from a cancelled one.
class QWDialogSetting : public QDialog
{
    Q_OBJECT

public:
    explicit QWDialogSetting(QWidget *parent = nullptr);
    ~QWDialogSetting() override;

    // The dialog edits this stored task: its settings, its source folder for the exclusions; for a
    // copy folder on another machine also the key file, with 测试连接.
    void setTask(const TaskRecord &record);
    // The settings are for a task whose copy folder is on another machine: the dialog says that the
    // recycle bin choice keeps redundant items there, and offers no pass on the drive's return.
    void setCopyRemote(bool remote);
    // keepOwn: the caller's setting receives the dialog's own; otherwise the dialog takes the caller's,
    // enable flag included. Then the form shows that record.
    void loadSetting(bool keepOwn, TaskSetting &setting);
    TaskSetting resultSetting() const;

private slots:
    void on_autoHourSpin_valueChanged(int value);
    void on_autoMinuteSpin_valueChanged(int value);
    void on_autoSecondSpin_valueChanged(int value);
    void on_verDaySpin_valueChanged(int value);
    void on_verHourSpin_valueChanged(int value);
    void on_verMinuteSpin_valueChanged(int value);
    void on_verSaveDirBtn_clicked();
    void on_verMakeSubChk_clicked(bool checked);
    void on_verOpenDirBtn_clicked();
    void on_admitRangeGrp_clicked(bool checked);
    void on_exclRangeGrp_clicked(bool checked);
    void on_exclSelectDirBtn_clicked();
    void on_exclSelectFileBtn_clicked();
    void on_okBtn_clicked();

private:
    // The settings as the form shows them now.
    TaskSetting formSetting() const;
    // The line that says what the settings chosen leave out, for deleted files and versions.
    void showSummary();
    void checkAutoInterval();
    void checkVersionInterval();
    void addExclRow(const QString &type, const QString &path);
    void removeExclRow(int row);
    void setDeleteButton(int row);
    void applyColumnSizing();
    // Starts adding up the space the task's versions take, on a thread of its own; the line under
    // the version group shows it when done.
    void measureVersionSpaceOfTask();
    // The line under the version group with the share of the copy an automatic run verifies a day.
    void addDailyVerify();
    void showVersionSpace(const VersionSpace &space);
    // The row of a stored task's remote copy folder: its address, the key file, 测试连接.
    void addRemoteRow();
    void testRemote();
    // The version folder of a remote copy: a path on the copy's server, typed (remoteCopy is set).
    void showRemoteVersionFolder();
    // The path of saveDir when it lies on the copy's server (as the copy's user), else empty.
    QString versionPathOnServer(const QString &saveDir) const;
    // The address of the version folder the form names on the copy's server; empty when none is.
    QString remoteVersionDir() const;
    // Why the form's remote version folder cannot be used, or an empty text.
    QString remoteVersionProblem() const;
    // Fixes the dialog's height to what it had plus what was added since layoutHeight was taken.
    void growBy(int layoutHeightBefore);

    Ui::QWDialogSetting *ui;
    class ScheduleFields *schedule;
    class QLabel *summaryLabel = nullptr;
    TaskSetting editSetting;
    TaskRecord task;
    bool editingTask = false;
    QList<ExclPath> exclList;
    QString baseVerDir;
    VersionRetentionEdit *retention; // the rules by age, under the version group's count
    QSpinBox *dailyVerify = nullptr;  // verify.percent
    class QLabel *remoteTrashLabel = nullptr;
    class KeyFileEdit *remoteKey = nullptr; // remote.identity, for a stored task's remote copy folder
    class ConnectionCheck *remoteCheck = nullptr;
    // A stored task's copy folder on a server (host empty when its address is malformed).
    std::optional<remote::SftpUrl> remoteCopy;
    DetachedWork spaceWork{this};
};
