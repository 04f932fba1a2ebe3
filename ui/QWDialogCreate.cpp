#include "ui/QWDialogCreate.h"
#include "ui_QWDialogCreate.h"

#include "common/AppConstants.h"
#include "engine/FolderConflicts.h"
#include "engine/TaskSetup.h"
#include "ui/Message.h"
#include "common/Paths.h"
#include "store/GlobalTable.h"
#include "store/TaskTable.h"
#include "remote/SftpUrl.h"
#include "ui/ConnectionCheck.h"
#include "ui/QWDialogSetting.h"
#include "ui/RemoteFolderFields.h"
#include "ui/SettingSummary.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

static const QString kTitle = QStringLiteral("温馨提示");

QWDialogCreate::QWDialogCreate(QWidget *parent) : QDialog(parent), ui(new Ui::QWDialogCreate)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("新建备份任务"));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));
    taskSetting = defaultSetting();
    ui->targetLine->setReadOnly(true);
    ui->saveLine->setReadOnly(true);
    // The second way to the copy folder, under the local one's controls and in their place.
    remoteFields = new RemoteFolderFields(this);
    ui->gridLayout->addWidget(remoteFields, 4, 0, 1, 2);
    connect(ui->remoteChk, &QCheckBox::toggled, this, &QWDialogCreate::showCopyKind);
    connect(ui->remoteChk, &QCheckBox::toggled, this, &QWDialogCreate::showSummary);
    connect(remoteFields->check(), &ConnectionCheck::finished, this, &QWDialogCreate::remoteChecked);
    // Enter in the note confirms; the other buttons take Enter only while they have the focus.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
    ui->okBtn->setDefault(true);
    // The dialog starts at its first field: a dialog with a default button would start there instead.
    ui->targetBtn->setFocus();

    // What the settings chosen (the defaults or the task's own) mean, above the buttons.
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("settingSummaryLab"));
    summaryLabel->setWordWrap(true);
    ui->verticalLayout->insertWidget(ui->verticalLayout->count() - 1, summaryLabel);
    connect(ui->defaultRdo, &QRadioButton::toggled, this, &QWDialogCreate::showSummary);
    showSummary();
    showCopyKind();
}

void QWDialogCreate::showCopyKind()
{
    const bool remote = ui->remoteChk->isChecked();
    if (remote)
        ui->makeSubChk->setChecked(false);
    for (QWidget *local : {static_cast<QWidget *>(ui->saveBtn), static_cast<QWidget *>(ui->saveLine),
                           static_cast<QWidget *>(ui->makeSubChk)})
        local->setVisible(!remote);
    remoteFields->setVisible(remote);
    // The remote fields take more room than the local line they replace.
    if (!remote) {
        setFixedSize(400, 330);
        return;
    }
    layout()->activate();
    setFixedSize(400, qMax(330, layout()->sizeHint().height()));
}

void QWDialogCreate::showSummary()
{
    summaryLabel->setText(settingSummary(ui->aloneRdo->isChecked() && taskSetting.enable ? taskSetting : defaultSetting(),
                                         ui->remoteChk->isChecked()));
}

QWDialogCreate::~QWDialogCreate()
{
    delete ui;
}

QString QWDialogCreate::pickFolder(const QString &current)
{
    // Never the program's own folder (the working directory): the user's folders are below home.
    const QString start = !current.isEmpty() && isDir(current) ? current : QDir::homePath();
    return QFileDialog::getExistingDirectory(this, QStringLiteral("选择一个文件夹"), start, QFileDialog::ShowDirsOnly);
}

// Joined as plain text: a chosen root that already ends with "/" gives a doubled slash.
QString QWDialogCreate::subFolderOf(const QString &source) const
{
    return chosenSaveDir + QLatin1Char('/') + QDir(source).dirName();
}

void QWDialogCreate::on_targetBtn_clicked()
{
    const QString folder = pickFolder(ui->targetLine->text());
    if (!folder.isEmpty())
        ui->targetLine->setText(folder);
}

void QWDialogCreate::on_saveBtn_clicked()
{
    const QString folder = pickFolder(chosenSaveDir);
    if (folder.isEmpty())
        return;
    ui->saveLine->setText(folder);
    chosenSaveDir = folder;
    ui->makeSubChk->setChecked(false);
}

void QWDialogCreate::on_makeSubChk_clicked(bool checked)
{
    const QString source = ui->targetLine->text();
    const QString copy = ui->saveLine->text();
    if (copy.isEmpty() || source.isEmpty()) {
        ui->makeSubChk->setChecked(false);
        showMessage(kTitle, QStringLiteral("请先选择路径"), QStringLiteral("information"));
        return;
    }
    if (!checked) {
        ui->saveLine->setText(chosenSaveDir);
        return;
    }
    const QString sub = subFolderOf(source);
    if (isDir(chosenSaveDir) && !isDir(sub)) {
        ui->saveLine->setText(sub);
        return;
    }
    ui->makeSubChk->setChecked(false);
    showMessage(kTitle, QStringLiteral("无法创建子文件夹，可能由于存在同名文件夹"), QStringLiteral("information"));
}

void QWDialogCreate::on_defaultRdo_clicked()
{
    ui->defaultRdo->setChecked(true);
    ui->aloneRdo->setChecked(false);
}

void QWDialogCreate::on_aloneRdo_clicked()
{
    ui->defaultRdo->setChecked(false);
    ui->aloneRdo->setChecked(true);
    on_settingBtn_clicked();
}

void QWDialogCreate::on_settingBtn_clicked()
{
    QWDialogSetting dialog;
    dialog.setCopyRemote(ui->remoteChk->isChecked());
    TaskSetting given = taskSetting;
    dialog.loadSetting(false, given);
    dialog.exec();
    const TaskSetting chosen = dialog.resultSetting();
    if (!chosen.enable) {
        ui->defaultRdo->setChecked(true);
        ui->aloneRdo->setChecked(false);
        return;
    }
    taskSetting = chosen;
    ui->defaultRdo->setChecked(false);
    ui->aloneRdo->setChecked(true);
    showSummary();
}

QString QWDialogCreate::folderConflict(const QString &source, const QString &copy, const TaskSetting &tested) const
{
    switch (checkNewTaskFolders(source, copy, tested, loadTasks()).conflict) {
    case FolderConflict::None:
        return QString();
    case FolderConflict::SourceAndCopy:
        return QStringLiteral("目标路径和副本路径不能相互包含");
    case FolderConflict::SourceAndVersions:
        return QStringLiteral("目标路径不能与版本目录相互包含");
    case FolderConflict::CopyAndVersions:
        return QStringLiteral("副本路径不能与版本目录相互包");
    case FolderConflict::RemoteCopyWithVersions:
        return QStringLiteral("副本在服务器上时，版本目录须在同一服务器上：请先在独立设置中关闭多版本备份，"
                              "建好任务后再在任务设置中填写服务器上的版本目录");
    case FolderConflict::SystemCopy:
        return QStringLiteral("为了您的电脑系统安全，副本不能放在系统盘");
    case FolderConflict::TaskFolders:
        return QStringLiteral("副本路径不能与已有任务副本路径相互包含");
    case FolderConflict::SourceAndTaskVersions:
        return QStringLiteral("目标路径不能与已有任务版本目录相互包含");
    case FolderConflict::CopyAndTaskVersions:
        return QStringLiteral("副本路径不能与已有任务版本目录相互包含");
    }
    return QString();
}

void QWDialogCreate::confirmRemote()
{
    const QString source = ui->targetLine->text();
    QString problem;
    const std::optional<remote::SftpUrl> copy = remoteFields->url(&problem);
    // Versions of a copy on a server are kept on that server, whose folder only the task's settings
    // can name once the task is made: the settings tested are the ones the task is made with.
    if (source.isEmpty())
        problem = QStringLiteral("目标路径和副本路径不能为空");
    else if (copy)
        problem = folderConflict(source, remote::sftpUrlText(*copy),
                                 ui->defaultRdo->isChecked() ? defaultSetting() : taskSetting);
    if (!problem.isEmpty()) {
        showMessage(kTitle, problem, QStringLiteral("information"));
        return;
    }
    // The task is made only when its first pass could reach the folder: an unknown host key is asked
    // about now, while the user is here to compare its fingerprint; an automatic pass cannot ask.
    pending = Pending{source, *copy, remoteFields->identity()};
    ui->okBtn->setEnabled(false);
    remoteFields->check()->start(pending->copy, remote::SftpAccess{pending->identity}, false);
}

void QWDialogCreate::remoteChecked(bool usable)
{
    ui->okBtn->setEnabled(true);
    if (!pending)
        return;
    const Pending checked = *pending;
    pending.reset();
    if (usable)
        finish(checked.source, remote::sftpUrlText(checked.copy), checked.identity);
}

void QWDialogCreate::on_okBtn_clicked()
{
    if (ui->remoteChk->isChecked()) {
        confirmRemote();
        return;
    }
    const QString source = ui->targetLine->text();
    const QString copy = ui->saveLine->text();

    QString problem;
    if (ui->makeSubChk->isChecked() && copy != subFolderOf(source))
        problem = QStringLiteral("创建子目录选项存在异常");
    else if (source.isEmpty() || copy.isEmpty())
        problem = QStringLiteral("目标路径和副本路径不能为空");
    else
        // The version tests use the settings the user confirmed, even if "默认设置" is picked now.
        problem = folderConflict(source, copy, taskSetting.enable ? taskSetting : defaultSetting());
    if (!problem.isEmpty()) {
        showMessage(kTitle, problem, QStringLiteral("information"));
        return;
    }

    if (ui->makeSubChk->isChecked() && isDir(chosenSaveDir) && !isDir(copy) && !QDir().mkpath(copy)) {
        ui->saveLine->setText(chosenSaveDir);
        ui->makeSubChk->setChecked(false);
        showMessage(kTitle, QStringLiteral("创建子目录失败"), QStringLiteral("fail"));
        return;
    }
    finish(source, copy, QString());
}

void QWDialogCreate::finish(const QString &source, const QString &copy, const QString &identity)
{
    if (ui->defaultRdo->isChecked())
        taskSetting = defaultSetting();
    dropExclusionsOutside(taskSetting, source);

    newTask.targetPath = source;
    newTask.savePath = copy;
    newTask.note = ui->noteLine->text();
    newTask.setting = taskSetting;
    newTask.setting.remote.identity = identity;
    newTask.enable = true;
    close();
}
