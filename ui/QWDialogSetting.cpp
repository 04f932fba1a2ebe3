/*
 * Turns one settings record into a form and back. The flow is load, edit, confirm: the record is
 * copied into editSetting, loadSetting() spreads it over the widgets, and on_okBtn_clicked()
 * checks the form before formSetting() reads it back over editSetting. For a stored task,
 * setTask() has to run before loadSetting(), because the source folder, last run time and server
 * address it keeps decide how values are shown. A copy on an SFTP server switches the version
 * folder from a picked local folder to a typed server path through remoteCopy. Edits to the main
 * controls also rebuild the summary line from formSetting(), without touching editSetting.
 */
#include "ui/QWDialogSetting.h"
#include "ui_QWDialogSetting.h"

#include "common/AppConstants.h"
#include "remote/SftpUrl.h"
#include "ui/Cells.h"
#include "ui/ConnectionCheck.h"
#include "ui/KeyFileEdit.h"
#include "ui/RemoteFolderFields.h"
#include "ui/Message.h"
#include "common/Paths.h"
#include "ui/ScheduleFields.h"
#include "ui/SettingSummary.h"
#include "ui/Shell.h"
#include "ui/VersionRetentionEdit.h"
#include "engine/VersionSpace.h"
#include "store/GlobalTable.h"
#include "store/TaskTable.h"
#include "store/VersionTable.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidgetItem>

static const QString kTitle = QStringLiteral("温馨提示");
static const QString kDuplicateHint = QStringLiteral("已忽略重复、相互包含等不合规路径");

// Spaces separate the extensions; what is left may hold only ASCII letters, digits, "_" and "-".
static bool validExtensionList(QString text)
{
    // Works on its own copy, so the field keeps its spaces. "jpg png" is tested as "jpgpng" and
    // passes, ".jpg" fails on the dot, and a field of spaces alone counts as empty, which is
    // allowed.
    text.remove(QLatin1Char(' '));
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_-]+$"));
    return text.isEmpty() || pattern.match(text).hasMatch();
}

QWDialogSetting::QWDialogSetting(QWidget *parent) : QDialog(parent), ui(new Ui::QWDialogSetting)
{
    // setupUi() also connects the on_<widget>_<signal> slots by their names. Renaming such a slot
    // or its widget drops the connection without a compile error.
    ui->setupUi(this);
    schedule = new ScheduleFields(this);
    ui->verticalLayout_3->addWidget(schedule);
    setWindowTitle(QStringLiteral("任务设置"));
    // The size is fixed, so rows added later do not enlarge the window by themselves; growBy() has
    // to raise the height for them.
    setFixedSize(900, 700);
    setWindowFlags(Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));
    editSetting = defaultSetting();
    // The example in the form of this system's paths.
#ifdef Q_OS_WIN
    const QString exampleRoot = QStringLiteral("F:/备份版本");
#else
    const QString exampleRoot = QDir::homePath() + QStringLiteral("/备份版本");
#endif
    ui->label_14->setText(QStringLiteral("实际存储路径 = 存储目录 + 版本号目录，例如：%1/0520-131420/").arg(exampleRoot));

    ui->tableWidget->setColumnCount(3);
    ui->tableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("路径"), QStringLiteral("类型"), QStringLiteral("删除")});
    ui->tableWidget->setSelectionMode(QAbstractItemView::NoSelection);
    ui->tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableWidget->verticalHeader()->setDefaultSectionSize(30);
    ui->tableWidget->setAlternatingRowColors(true);
    ui->tableWidget->horizontalHeader()->setStyleSheet(QStringLiteral(
        "QHeaderView{background-color:#f0f0f0;}QHeaderView::section{height:32px;color:#000;"
        "border:1px solid #cbcbcb;border-left-width:0;background:transparent;}"));

    // The text is for the reader, the item data is the template that gets stored: loadSetting()
    // looks it up with findData() and formSetting() reads currentData(). Changing a data string
    // would make settings already stored with it unmatched.
    ui->verNameTplCob->addItem(QStringLiteral("mmdd-hhiiss - 示例：0520-131420"), QStringLiteral("mmdd-hhiiss"));
    ui->verNameTplCob->addItem(QStringLiteral("mm-dd-hh-ii-ss - 示例：05-20-13-14-20"),
                               QStringLiteral("mm-dd-hh-ii-ss"));
    ui->verNameTplCob->addItem(QStringLiteral("mmddhhiiss - 示例：0520131420"), QStringLiteral("mmddhhiiss"));
    ui->verNameTplCob->setCurrentIndex(0);

    // Both stay hidden unless setTask() runs: the sub-folder is named after a stored task's source
    // folder, and the space line needs a stored task's versions.
    ui->verMakeSubChk->hide();
    ui->verSpaceLab->hide();
    // Under the count and the folder, across the whole group.
    retention = new VersionRetentionEdit(ui->verMultiGrp);
    if (auto *grid = qobject_cast<QGridLayout *>(ui->verMultiGrp->layout()))
        grid->addWidget(retention, grid->rowCount(), 0, 1, grid->columnCount());
    // The count reaches the rules by age through this signal, and while those rules are switched
    // on the count itself cannot be edited.
    connect(ui->verNumSpin, qOverload<int>(&QSpinBox::valueChanged), retention, &VersionRetentionEdit::setCount);
    connect(retention, &VersionRetentionEdit::byAgeToggled, ui->verNumSpin, &QWidget::setDisabled);
    addDailyVerify();
    // The folder comes from the picker, which checks it against the stored tasks.
    // showRemoteVersionFolder() lifts this for a typed server path.
    ui->verSaveDirLine->setReadOnly(true);
    const QString placeholder = QStringLiteral("多个扩展名用空格隔开，不需要加点号");
    ui->admitExtLine->setPlaceholderText(placeholder);
    ui->exclExtLine->setPlaceholderText(placeholder);
    ui->exclSelectLab->setStyleSheet(QStringLiteral("color:#F33"));
    applyColumnSizing();

    // The line above the buttons follows every choice.
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(QStringLiteral("settingSummaryLab"));
    summaryLabel->setWordWrap(true);
    // Inserting at count - 1 puts the label before the layout's last item, so the buttons stay at
    // the bottom.
    ui->verticalLayout->insertWidget(ui->verticalLayout->count() - 1, summaryLabel);
    // These loops reach only children that exist now, including those inside the schedule,
    // retention and daily check widgets. A control that feeds the summary must be created above
    // this point or call showSummary() itself, as adding and removing exclusions does.
    for (QAbstractButton *button : findChildren<QAbstractButton *>())
        connect(button, &QAbstractButton::toggled, this, &QWDialogSetting::showSummary);
    for (QGroupBox *group : findChildren<QGroupBox *>())
        connect(group, &QGroupBox::toggled, this, &QWDialogSetting::showSummary);
    for (QLineEdit *line : findChildren<QLineEdit *>())
        connect(line, &QLineEdit::textChanged, this, &QWDialogSetting::showSummary);
    for (QSpinBox *spin : findChildren<QSpinBox *>())
        connect(spin, &QSpinBox::valueChanged, this, &QWDialogSetting::showSummary);
    // formSetting() reads through dailyVerify and retention without a null check, so both must
    // have been created before this first call.
    showSummary();
}

QWDialogSetting::~QWDialogSetting()
{
    // The Ui object only holds pointers and has no Qt parent, so it is freed here; the widgets
    // belong to the dialog.
    delete ui;
}

// Bytes in the units a user reads, one decimal from KB on.
static QString readableBytes(qint64 bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    // The first division already gives KB, which is why unit 0 is KB. 1536 bytes become 1.5 and
    // print as "1.5 KB"; 1023 never get here and print as "1023 B".
    double value = double(bytes) / 1024;
    int unit = 0;
    // The limit of 3 keeps the index inside the four units, so larger amounts stay in TB: 5 * 1024
    // TB prints as "5120.0 TB".
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

void QWDialogSetting::addDailyVerify()
{
    // Below the version group: what an automatic run reads back of the copy each day.
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 0, 0, 0);
    dailyVerify = new QSpinBox(row);
    dailyVerify->setObjectName(QStringLiteral("verifyDailySpin"));
    // The spin box clamps what it is given, so a stored percentage outside 0 to 100 is shown and
    // saved as the nearest bound.
    dailyVerify->setRange(0, 100);
    dailyVerify->setSuffix(QStringLiteral(" %"));
    dailyVerify->setMinimumSize(60, 24);
    dailyVerify->setAccessibleName(QStringLiteral("自动备份时每天校验的副本比例"));
    line->addWidget(new QLabel(QStringLiteral("自动备份时每天校验副本中的"), row));
    line->addWidget(dailyVerify);
    line->addWidget(new QLabel(QStringLiteral("的文件（轮流进行；0 为不校验）"), row));
    line->addStretch();
    // The group's own position is looked up, so the row lands right after it wherever the form
    // places the group.
    if (auto *column = qobject_cast<QBoxLayout *>(ui->verMultiGrp->parentWidget()->layout()))
        column->insertWidget(column->indexOf(ui->verMultiGrp) + 1, row);
}

void QWDialogSetting::measureVersionSpaceOfTask()
{
    QList<VersionRow> rows;
    // The rows come from the window's own connection, here; only the folders are read on the thread.
    if (!loadVersionRows(task.id, rows, kMainDatabase))
        return;
    // The age rules get the full rows; the space count below needs just the folder names.
    retention->setVersions(rows);
    QStringList names;
    for (const VersionRow &row : qAsConst(rows))
        names.append(row.name);
    // The waiting text is set before the work starts, so that the result replaces it and not the
    // other way round.
    ui->verSpaceLab->setText(QStringLiteral("版本占用空间：计算中…"));
    ui->verSpaceLab->show();
    // A version folder on a server may keep the count waiting on it: the dialog never waits for it.
    const QString saveDir = task.setting.version.saveDir;
    // The work gets copies of the folder and the names and does not capture the dialog, so it
    // reads no member while the user goes on editing. Only the second function touches the dialog.
    spaceWork.start<VersionSpace>(
        [saveDir, names](const std::atomic<bool> &stop) { return measureVersionSpace(saveDir, names, stop); },
        [this](const VersionSpace &space) { showVersionSpace(space); });
}

void QWDialogSetting::showVersionSpace(const VersionSpace &space)
{
    if (space.versions == 0) {
        ui->verSpaceLab->setText(QStringLiteral("版本占用空间：暂无版本"));
        return;
    }
    ui->verSpaceLab->setText(QStringLiteral("版本占用空间：%1（%2 个版本，各版本共用的文件只计一次）")
                                 .arg(readableBytes(space.bytes))
                                 .arg(space.versions));
}

void QWDialogSetting::setCopyRemote(bool remote)
{
    schedule->offerDriveStarts(!remote);
    // The label is created once, on the first call with true. Later calls only show or hide it and
    // leave the dialog's height alone, and a first call with false has nothing to hide.
    if (remoteTrashLabel) {
        remoteTrashLabel->setVisible(remote);
        showSummary();
        return;
    }
    if (!remote)
        return;
    // Must be read before the label joins the layout, since growBy() adds the difference between
    // this hint and the new one.
    const int before = layout()->sizeHint().height();
    // Under the redundancy choices: a server has no recycle bin, so the engine keeps what it would move.
    remoteTrashLabel = new QLabel(QStringLiteral("远程副本不能移到回收站，冗余项将保留"),
                                  ui->groupBox_4);
    remoteTrashLabel->setObjectName(QStringLiteral("reduRemoteLab"));
    remoteTrashLabel->setWordWrap(true);
    remoteTrashLabel->setStyleSheet(QStringLiteral("color:#F33"));
    ui->verticalLayout_4->insertWidget(ui->verticalLayout_4->indexOf(ui->reduRecycleRdo) + 1, remoteTrashLabel);
    growBy(before);
    showSummary();
}

void QWDialogSetting::growBy(int layoutHeightBefore)
{
    // Makes the layout take in the new widgets first; otherwise its size hint could still be the
    // old one and the difference would be 0.
    layout()->activate();
    // Adds only the growth: a hint going from 600 to 660 turns a height of 700 into 760. A smaller
    // hint counts as 0, so the dialog does not shrink.
    setFixedSize(width(), height() + qMax(0, layout()->sizeHint().height() - layoutHeightBefore));
}

void QWDialogSetting::addRemoteRow()
{
    const int before = layout()->sizeHint().height();
    auto *group = new QGroupBox(QStringLiteral("远程文件夹（SFTP）"), this);
    group->setObjectName(QStringLiteral("remoteGrp"));
    auto *row = new QHBoxLayout(group);
    auto *address = new QLineEdit(task.savePath, group);
    address->setObjectName(QStringLiteral("remoteUrlLine"));
    address->setAccessibleName(QStringLiteral("远程文件夹"));
    address->setReadOnly(true);
    address->setMinimumHeight(26);
    // remoteKey stays null for every other kind of task, and formSetting() takes that as the sign
    // to keep the stored key file.
    remoteKey = new KeyFileEdit(group);
    remoteKey->setFile(task.setting.remote.identity);
    auto *test = new QPushButton(QStringLiteral("测试连接"), group);
    test->setObjectName(QStringLiteral("remoteTestBtn"));
    test->setMinimumHeight(28);
    remoteCheck = new ConnectionCheck(test);
    connect(test, &QPushButton::clicked, this, &QWDialogSetting::testRemote);
    row->addWidget(new QLabel(QStringLiteral("备份到"), group));
    row->addWidget(address, 3);
    row->addWidget(new QLabel(QStringLiteral("密钥文件"), group));
    row->addWidget(remoteKey, 2);
    row->addWidget(test);
    // Over the versions, under the first row of groups.
    ui->verticalLayout->insertWidget(1, group);
    growBy(before);
}

void QWDialogSetting::testRemote()
{
    // The address is taken from the stored task, as its field is read-only. A malformed one ends
    // in a message and no connection is started.
    const std::optional<remote::SftpUrl> url = remote::parseSftpUrl(task.savePath);
    if (!url) {
        showMessage(kTitle, QStringLiteral("远程文件夹的地址有误：") + task.savePath, QStringLiteral("information"));
        return;
    }
    // Takes the key file as the form has it now, so a newly chosen key can be tried before the
    // settings are confirmed.
    remoteCheck->start(*url, remote::SftpAccess{remoteKey->file()}, true);
}

void QWDialogSetting::showRemoteVersionFolder()
{
    // A malformed address still leaves remoteCopy set, to an empty url. Its presence tells the
    // other methods that the copy is remote, and the empty host lets remoteVersionProblem() refuse
    // the settings later.
    remoteCopy = remote::parseSftpUrl(task.savePath);
    if (!remoteCopy)
        remoteCopy = remote::SftpUrl();
    // Versions of a copy on a server are kept on that server: a path typed there, no local picker.
    for (QWidget *local : {static_cast<QWidget *>(ui->verSaveDirBtn), static_cast<QWidget *>(ui->verOpenDirBtn),
                           static_cast<QWidget *>(ui->verMakeSubChk)})
        local->hide();
    ui->verSaveDirLine->setReadOnly(false);
    ui->verSaveDirLine->setPlaceholderText(QStringLiteral("副本所在服务器上的文件夹，例如 /srv/versions"));
}

QString QWDialogSetting::versionPathOnServer(const QString &saveDir) const
{
    // A version folder elsewhere (on this machine, another server) is no path of this server.
    const std::optional<remote::SftpUrl> dir = remote::parseSftpUrl(saveDir);
    // Host names ignore case, while port and user must match exactly. Saved versions under the
    // same host but another user therefore leave the field empty. remoteCopy must be set before
    // this is called.
    if (!dir || dir->host.compare(remoteCopy->host, Qt::CaseInsensitive) != 0 || dir->port != remoteCopy->port
        || dir->user != remoteCopy->user)
        return QString();
    // Only the path is shown, for example /srv/versions; remoteVersionDir() puts the server part
    // back when the form is read.
    return QString::fromUtf8(dir->path);
}

QString QWDialogSetting::remoteVersionDir() const
{
    QString why;
    // This runs on each summary update, so a half-typed path simply gives an empty folder here.
    // The reason in why is dropped; remoteVersionProblem() reports it on confirming.
    const std::optional<QByteArray> path = RemoteFolderFields::serverPath(ui->verSaveDirLine->text(), &why);
    if (!path)
        return QString();
    // Starting from the copy's address keeps its host, port and user, so the versions can only be
    // placed on that same server.
    remote::SftpUrl dir = *remoteCopy;
    dir.path = *path;
    return remote::sftpUrlText(dir);
}

QString QWDialogSetting::remoteVersionProblem() const
{
    // An empty host is the mark showRemoteVersionFolder() leaves for an address that could not be
    // parsed.
    if (remoteCopy->host.isEmpty())
        return QStringLiteral("远程文件夹的地址有误：") + task.savePath;
    QString why;
    const std::optional<QByteArray> path = RemoteFolderFields::serverPath(ui->verSaveDirLine->text(), &why);
    if (!path)
        return QStringLiteral("版本目录：") + why;
    // Versions inside the copy, or the copy inside the version folder, are refused; both paths are
    // on the same server, so comparing the paths is enough.
    if (isNested(QString::fromUtf8(*path), QString::fromUtf8(remoteCopy->path), false))
        return QStringLiteral("副本路径不能与版本目录相互包");
    return QString();
}

void QWDialogSetting::setTask(const TaskRecord &record)
{
    task = record;
    editSetting = record.setting;
    // The stored flag is cleared so that it can serve as the mark of a confirmed run;
    // on_okBtn_clicked() sets it again.
    editSetting.enable = false;
    editingTask = true;
    baseVerDir = record.setting.version.saveDir;
    ui->verMakeSubChk->setChecked(false);
    // Has to come before the remote branch, which hides this box again for a copy on a server.
    ui->verMakeSubChk->show();
    if (remote::isRemotePath(record.savePath)) {
        addRemoteRow();
        setCopyRemote(true);
        showRemoteVersionFolder();
    }
    measureVersionSpaceOfTask();
}

void QWDialogSetting::loadSetting(bool keepOwn, TaskSetting &setting)
{
    // Either way editSetting and the caller's record are equal from here on, and the form is
    // filled from editSetting. The reference below stays valid while signals fire, because
    // showSummary() only reads it.
    if (keepOwn)
        setting = editSetting;
    else
        editSetting = setting;
    const TaskSetting &s = editSetting;

    ui->contInfoRdo->setChecked(s.contrast.info);
    // Derived from info and not from the stored md5 flag, so one of the two is chosen even when a
    // record has both flags off.
    ui->contMd5Rdo->setChecked(!s.contrast.info);

    // Each value change runs its interval check, so a stored interval that is too short is raised here.
    ui->autoHourSpin->setValue(s.autoBak.hour);
    // The hour is already in place here. With 1 h 0 min 0 s, setting minute and second to 0
    // therefore does not look like an interval of zero and is not raised to 15 seconds.
    ui->autoMinuteSpin->setValue(s.autoBak.minute);
    ui->autoSecondSpin->setValue(s.autoBak.second);
    ui->autoWhenStartChk->setChecked(s.autoBak.whenStart);
    dailyVerify->setValue(s.verify.percent);
    // A last run time exists only for a stored task; in the other uses of the dialog 0 is passed.
    schedule->load(s.autoBak, editingTask ? task.lastTime : 0);

    ui->verMultiGrp->setChecked(s.version.enable);
    ui->verNumSpin->setValue(s.version.num);
    retention->load(s.version);
    ui->verDaySpin->setValue(s.version.day);
    ui->verHourSpin->setValue(s.version.hour);
    ui->verMinuteSpin->setValue(s.version.minute);
    // For a remote copy the stored address is cut down to its path. A version folder that is not
    // on the copy's server shows as empty, and a new path has to be typed.
    ui->verSaveDirLine->setText(remoteCopy ? versionPathOnServer(s.version.saveDir) : s.version.saveDir);
    if (!s.version.nameTpl.isEmpty()) {
        const int index = ui->verNameTplCob->findData(s.version.nameTpl);
        // A template that is not on the list leaves the current choice, and that choice is what
        // gets saved.
        if (index >= 0)
            ui->verNameTplCob->setCurrentIndex(index);
    }

    ui->reduNotDelRdo->setChecked(s.redundance.notDel);
    ui->reduAtOnceRdo->setChecked(s.redundance.atOnce);
    ui->reduRecycleRdo->setChecked(s.redundance.recycle);
    ui->guardChk->setChecked(s.guard.enable);
    ui->guardMinSpin->setValue(s.guard.minCount);
    ui->guardPercentSpin->setValue(s.guard.percent);
    ui->guardMaxSpin->setValue(s.guard.maxCount);

    ui->admitExtLine->setText(s.admit.ext);
    // Both groups follow exclude.enable alone, the stored admit flag is not read, so exactly one
    // of them starts out checked.
    ui->admitRangeGrp->setChecked(!s.exclude.enable);
    ui->exclRangeGrp->setChecked(s.exclude.enable);
    ui->exclHideChk->setChecked(s.exclude.hide);
    ui->exclLnkChk->setChecked(s.exclude.lnk);
    ui->exclSubChk->setChecked(s.exclude.sub);
    ui->exclExtLine->setText(s.exclude.ext);

    const QList<ExclPath> paths = s.exclPaths;
    for (const ExclPath &p : paths) {
        // Entries of another type are not listed. Since formSetting() saves the listed ones, they
        // are gone from the record after confirming.
        if (p.type == QLatin1String("dir") || p.type == QLatin1String("file"))
            addExclRow(p.type, p.path);
    }
}

TaskSetting QWDialogSetting::resultSetting() const
{
    // Returns the record and not the form, so edits that were not confirmed do not show up here.
    return editSetting;
}

void QWDialogSetting::checkAutoInterval()
{
    // The limit applies to the whole interval: 0 h 0 min 10 s becomes 15 s, while 0 h 1 min 0 s
    // passes.
    if (ui->autoHourSpin->value() == 0 && ui->autoMinuteSpin->value() == 0 && ui->autoSecondSpin->value() < 15) {
        // This fires the second box's slot and so this check again; it then finds 15 and stops, so
        // the message appears once.
        ui->autoSecondSpin->setValue(15);
        showMessage(kTitle, QStringLiteral("不能低于 15 秒"), QStringLiteral("information"));
    }
}

void QWDialogSetting::checkVersionInterval()
{
    // Same pattern as the automatic interval, in minutes: 0 d 0 h 3 min becomes 5 min, and 0 d 1 h
    // 0 min passes.
    if (ui->verDaySpin->value() == 0 && ui->verHourSpin->value() == 0 && ui->verMinuteSpin->value() < 5) {
        ui->verMinuteSpin->setValue(5);
        showMessage(kTitle, QStringLiteral("不能低于 5 分钟"), QStringLiteral("information"));
    }
}

void QWDialogSetting::on_autoHourSpin_valueChanged(int)
{
    checkAutoInterval();
}

void QWDialogSetting::on_autoMinuteSpin_valueChanged(int)
{
    checkAutoInterval();
}

void QWDialogSetting::on_autoSecondSpin_valueChanged(int)
{
    checkAutoInterval();
}

void QWDialogSetting::on_verDaySpin_valueChanged(int)
{
    checkVersionInterval();
}

void QWDialogSetting::on_verHourSpin_valueChanged(int)
{
    checkVersionInterval();
}

void QWDialogSetting::on_verMinuteSpin_valueChanged(int)
{
    checkVersionInterval();
}

void QWDialogSetting::on_verSaveDirBtn_clicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("选择一个文件夹"), QDir::currentPath(),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    // Versions must stay clear of the source (targetPath) and the copy (savePath) of each stored
    // task, the edited one included. The first conflict ends the choice and the old folder stays.
    for (const TaskRecord &row : loadTasks()) {
        // A copy folder on another machine never nests with a folder here.
        if (isNestedResolved(chosen, row.targetPath, true)
            || (!remote::isRemotePath(row.savePath) && isNestedResolved(chosen, row.savePath, true))) {
            showMessage(kTitle, QStringLiteral("版本目录不能与已有任务目录存在相互包含关系"), QStringLiteral("information"));
            return;
        }
    }
    ui->verSaveDirLine->setText(chosen);
    ui->verMakeSubChk->setChecked(false);
    // Remembered apart from the field, which may show the sub-folder: unticking the box returns to
    // this folder, and the sub-folder path is built from it.
    baseVerDir = chosen;
}

void QWDialogSetting::on_verMakeSubChk_clicked(bool checked)
{
    if (!checked) {
        ui->verSaveDirLine->setText(baseVerDir);
        return;
    }
    // With D:/photos as the source and F:/versions as the base this gives F:/versions/photos. The
    // path is only shown here; on_okBtn_clicked() creates the folder.
    const QString sub = baseVerDir + QLatin1Char('/') + QDir(task.targetPath).dirName();
    // A file of that name blocks the sub-folder as much as a folder does.
    if (isDir(baseVerDir) && !QFileInfo::exists(sub)) {
        ui->verSaveDirLine->setText(sub);
        return;
    }
    // Unticking from code does not emit clicked, so this slot is not entered again and the field
    // keeps its text.
    ui->verMakeSubChk->setChecked(false);
    showMessage(kTitle, QStringLiteral("由于存在同名文件夹，无法创建子文件夹"), QStringLiteral("fail"));
}

void QWDialogSetting::on_verOpenDirBtn_clicked()
{
    openFolder(ui->verSaveDirLine->text());
}

void QWDialogSetting::on_admitRangeGrp_clicked(bool checked)
{
    ui->admitRangeGrp->setChecked(checked);
    // The two ranges exclude each other, and switching one off switches the other on. Setting the
    // other group from code emits toggled but not clicked, so the two slots do not call each other
    // in a loop.
    ui->exclRangeGrp->setChecked(!checked);
}

void QWDialogSetting::on_exclRangeGrp_clicked(bool checked)
{
    ui->exclRangeGrp->setChecked(checked);
    ui->admitRangeGrp->setChecked(!checked);
}

void QWDialogSetting::on_exclSelectDirBtn_clicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("选择一个文件夹"), QDir::currentPath(),
                                                             QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    ui->exclSelectLab->clear();
    // Without a stored task there is no source folder to compare with, so any folder is accepted.
    if (editingTask && !isInside(task.targetPath, chosen, true)) {
        ui->exclSelectLab->setText(QStringLiteral("只能选择任务目录下的子目录"));
        return;
    }
    for (const ExclPath &entry : qAsConst(exclList)) {
        // Nesting counts in both directions: a folder is refused when it lies in a listed one and
        // also when it holds a listed entry. The one exception is a file entry with exactly this
        // path.
        if (isNested(entry.path, chosen, true) && !(entry.type == QLatin1String("file") && entry.path == chosen)) {
            ui->exclSelectLab->setText(kDuplicateHint);
            return;
        }
    }
    addExclRow(QStringLiteral("dir"), chosen);
}

void QWDialogSetting::on_exclSelectFileBtn_clicked()
{
#ifdef Q_OS_WIN
    const QString filter = QStringLiteral("所有文件(*.*)");
#else
    // "*.*" would hide every file without a dot in its name here.
    const QString filter = QStringLiteral("所有文件(*)");
#endif
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("选择一个或多个文件"),
                                                            QDir::currentPath(), filter);
    if (files.isEmpty())
        return;
    ui->exclSelectLab->clear();
    for (const QString &file : files) {
        if (editingTask && !isInside(task.targetPath, file, true)) {
            ui->exclSelectLab->setText(QStringLiteral("只能选择任务目录下的文件"));
            // A refused file is skipped and the others are still added. The label has room for one
            // hint, so the last refusal is the one that stays.
            continue;
        }
        bool listed = false;
        // The list is walked anew for each file, so entries added earlier from the same selection
        // count too. Adding happens after this loop, which keeps the list unchanged while it is
        // walked.
        for (const ExclPath &entry : qAsConst(exclList)) {
            if (isInside(entry.path, file, true)) {
                listed = true;
                break;
            }
        }
        if (listed) {
            ui->exclSelectLab->setText(kDuplicateHint);
            continue;
        }
        addExclRow(QStringLiteral("file"), file);
    }
}

void QWDialogSetting::addExclRow(const QString &type, const QString &path)
{
    // Entry n of exclList belongs to table row n. Both grow at the end here, and the list must
    // grow first because setDeleteButton() reads the path from it.
    exclList.append(ExclPath{type, path});
    const int row = ui->tableWidget->rowCount();
    ui->tableWidget->insertRow(row);
    ui->tableWidget->setItem(row, 0, new QTableWidgetItem(path));
    auto *kind = new QTableWidgetItem(type == QLatin1String("dir") ? QStringLiteral("文件夹") : QStringLiteral("文件"));
    kind->setTextAlignment(Qt::AlignCenter);
    ui->tableWidget->setItem(row, 1, kind);
    setDeleteButton(row);
    applyColumnSizing();
    showSummary();
}

void QWDialogSetting::setDeleteButton(int row)
{
    auto *button = new QPushButton(QStringLiteral("删除"));
    // Every row's button reads "删除": its accessible name says which exclusion it removes.
    button->setAccessibleName(QStringLiteral("删除排除项：") + exclList.at(row).path);
    // The row number is copied into the handler and does not follow later removals, so a button is
    // right only until a row above it goes.
    connect(button, &QPushButton::clicked, this, [this, row]() { removeExclRow(row); });
    ui->tableWidget->setCellWidget(row, 2, widgetCell(button, 3));
}

void QWDialogSetting::removeExclRow(int row)
{
    if (row < 0 || row >= exclList.size())
        return;
    // List and table drop the same index together. After removing row 1 of 4, the old rows 2 and 3
    // are rows 1 and 2, while their buttons would still ask for 2 and 3.
    exclList.removeAt(row);
    ui->tableWidget->removeRow(row);
    // Each button knows its row by index, so the rows below the removed one need new ones.
    for (int r = 0; r < ui->tableWidget->rowCount(); ++r)
        setDeleteButton(r);
    applyColumnSizing();
    showSummary();
}

void QWDialogSetting::applyColumnSizing()
{
    QHeaderView *header = ui->tableWidget->horizontalHeader();
    if (ui->tableWidget->rowCount() == 0) {
        // An empty table is greyed out and its three headings share the full width.
        ui->tableWidget->setEnabled(false);
        header->setSectionResizeMode(QHeaderView::Stretch);
        return;
    }
    ui->tableWidget->setEnabled(true);
    // Must come before the widths, because stretched columns ignore setColumnWidth(). The widths
    // add up to 800 in a dialog 900 wide.
    header->setSectionResizeMode(QHeaderView::Interactive);
    ui->tableWidget->setColumnWidth(0, 650);
    ui->tableWidget->setColumnWidth(1, 75);
    ui->tableWidget->setColumnWidth(2, 75);
}

TaskSetting QWDialogSetting::formSetting() const
{
    // Starting from editSetting carries over what this method does not read from a widget, such as
    // the enable flag and the schedule's own fields, which on_okBtn_clicked() stores separately.
    TaskSetting s = editSetting;
    s.contrast.info = ui->contInfoRdo->isChecked();
    s.contrast.md5 = ui->contMd5Rdo->isChecked();
    s.autoBak.hour = ui->autoHourSpin->value();
    s.autoBak.minute = ui->autoMinuteSpin->value();
    s.autoBak.second = ui->autoSecondSpin->value();
    s.autoBak.whenStart = ui->autoWhenStartChk->isChecked();
    s.verify.percent = dailyVerify->value();
    s.version.enable = ui->verMultiGrp->isChecked();
    s.version.num = ui->verNumSpin->value();
    s.version.day = ui->verDaySpin->value();
    s.version.hour = ui->verHourSpin->value();
    s.version.minute = ui->verMinuteSpin->value();
    // For a remote copy the typed path is saved as a full address, so it can later be told apart
    // from a local folder.
    s.version.saveDir = remoteCopy ? remoteVersionDir() : ui->verSaveDirLine->text();
    s.version.nameTpl = ui->verNameTplCob->currentData().toString();
    retention->store(s.version);
    s.redundance.notDel = ui->reduNotDelRdo->isChecked();
    s.redundance.atOnce = ui->reduAtOnceRdo->isChecked();
    s.redundance.recycle = ui->reduRecycleRdo->isChecked();
    s.guard.enable = ui->guardChk->isChecked();
    s.guard.minCount = ui->guardMinSpin->value();
    s.guard.percent = ui->guardPercentSpin->value();
    s.guard.maxCount = ui->guardMaxSpin->value();
    s.admit.enable = ui->admitRangeGrp->isChecked();
    s.admit.ext = ui->admitExtLine->text();
    s.exclude.enable = ui->exclRangeGrp->isChecked();
    s.exclude.hide = ui->exclHideChk->isChecked();
    s.exclude.lnk = ui->exclLnkChk->isChecked();
    s.exclude.sub = ui->exclSubChk->isChecked();
    s.exclude.ext = ui->exclExtLine->text();
    s.exclPaths = exclList;
    if (remoteKey)
        s.remote.identity = remoteKey->file();
    return s;
}

void QWDialogSetting::showSummary()
{
    // isHidden() and not isVisible(): before the dialog is on screen nothing in it is visible, yet
    // a label that was not hidden must already count for the summary.
    if (summaryLabel)
        summaryLabel->setText(settingSummary(formSetting(), remoteTrashLabel && !remoteTrashLabel->isHidden()));
}

void QWDialogSetting::on_okBtn_clicked()
{
    // The checks run one by one; the first that fails shows its message and leaves the dialog open
    // with editSetting unchanged. Both extension fields are checked, whichever range is active.
    if (!validExtensionList(ui->admitExtLine->text())) {
        showMessage(kTitle, QStringLiteral("指定范围扩展名格式有误"), QStringLiteral("information"));
        return;
    }
    if (!validExtensionList(ui->exclExtLine->text())) {
        showMessage(kTitle, QStringLiteral("排除范围扩展名格式有误"), QStringLiteral("information"));
        return;
    }
    // The version folder matters only while versions are switched on. For a server, just the form
    // of the path and its nesting with the copy are checked here, with no connection made.
    if (ui->verMultiGrp->isChecked() && remoteCopy) {
        const QString problem = remoteVersionProblem();
        if (!problem.isEmpty()) {
            showMessage(kTitle, problem, QStringLiteral("information"));
            return;
        }
    } else if (ui->verMultiGrp->isChecked()) {
        const QString dir = ui->verSaveDirLine->text();
        if (editingTask && ui->verMakeSubChk->isChecked()) {
            if (!isDir(baseVerDir) || QFileInfo::exists(dir) || !QDir().mkpath(dir)) {
                ui->verSaveDirLine->setText(baseVerDir);
                ui->verMakeSubChk->setChecked(false);
                showMessage(kTitle, QStringLiteral("创建版本子目录失败"), QStringLiteral("fail"));
                return;
            }
        } else if (!isDir(dir)) {
            showMessage(kTitle, QStringLiteral("版本目录不存在，请重新选择"), QStringLiteral("information"));
            return;
        }
    }

    // The schedule writes into a copy, so a refused schedule leaves editSetting as it was.
    TaskSetting::AutoBak scheduled = editSetting.autoBak;
    QString why;
    if (!schedule->store(scheduled, why)) {
        showMessage(kTitle, why, QStringLiteral("information"));
        return;
    }
    // This order matters: formSetting() starts from editSetting, so the schedule has to be in it
    // first. The other way round, the hour, minute and second in the older copy would replace
    // those just read from the form.
    editSetting.autoBak = scheduled;
    editSetting = formSetting();
    editSetting.enable = true;
    close();
}
