#pragma once
#include "store/TaskRecord.h"
#include "store/TaskSetting.h"

#include "remote/SftpUrl.h"

#include <QDialog>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
namespace Ui {
class QWDialogCreate;
}
QT_END_NAMESPACE

// Defines a new backup task. The run always ends rejected; newTask.enable is true only after a
// confirmation that passed every test.
class QWDialogCreate : public QDialog
{
    Q_OBJECT

public:
    explicit QWDialogCreate(QWidget *parent = nullptr);
    ~QWDialogCreate() override;

    TaskRecord resultTask() const { return newTask; }

private slots:
    void on_targetBtn_clicked();
    void on_saveBtn_clicked();
    void on_makeSubChk_clicked(bool checked);
    void on_defaultRdo_clicked();
    void on_aloneRdo_clicked();
    void on_settingBtn_clicked();
    void on_okBtn_clicked();

private:
    // A folder the user picks, the picker opened at current when that is a folder, else at home; empty
    // when the user cancels.
    QString pickFolder(const QString &current);
    QString subFolderOf(const QString &source) const;
    // The message of the first test that source and copy (a local folder or an sftp:// address), with
    // the version folder of tested, fail beside the stored tasks; an empty text when they pass.
    QString folderConflict(const QString &source, const QString &copy, const TaskSetting &tested) const;
    // Shows the fields of the copy folder chosen: a local folder or a remote one.
    void showCopyKind();
    // Checks the remote copy folder off the window's thread; the task is made when it can be used.
    void confirmRemote();
    void remoteChecked(bool usable);
    // Makes the task of source and copy with the chosen settings, and ends the run.
    void finish(const QString &source, const QString &copy, const QString &identity);

    // The line that says what the settings chosen leave out, for deleted files and versions.
    void showSummary();

    Ui::QWDialogCreate *ui;
    class QLabel *summaryLabel = nullptr;
    TaskSetting taskSetting;
    TaskRecord newTask;
    QString chosenSaveDir;
    class RemoteFolderFields *remoteFields = nullptr;
    // The task waiting for its remote copy folder's check.
    struct Pending {
        QString source;
        remote::SftpUrl copy;
        QString identity;
    };
    std::optional<Pending> pending;
};
