// The new-task dialog driven as a user does, against a real data/main.db and real folders.
#include "RemoteCopyServer.h"
#include "support/TestSupport.h"
#include "ModalScript.h"

#include "store/Sql.h"
#include "store/Database.h"
#include "store/GlobalTable.h"
#include "store/TaskSetting.h"
#include "ui/QWDialogCreate.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>

// Each test builds a QWDialogCreate, fills it by clicking its buttons and setting its fields,
// presses okBtn and reads the outcome from resultTask(), whose enable flag is set only once a task
// was confirmed. A ModalScript, alive beside the dialog, answers the windows that come up
// meanwhile and records the texts of message boxes. Choosers and settings dialogs must have their
// answers queued before the click that opens them. Stored tasks and default settings go straight
// into the database, before the dialog is built.
class TestDialogCreate : public QObject
{
    Q_OBJECT

private:
    // Owned by init and cleanup, which replace it around every test and data row; folder() and
    // tmp->filePath() work only between the two.
    QTemporaryDir *tmp = nullptr;
    // The tests' home, of their own: known_hosts of the remote cases lands here.
    QTemporaryDir home;

    // Finds a widget by object name and type. A missing one aborts the program through qFatal, so
    // callers can use the pointer unchecked; QVERIFY is no choice here, as it returns without a
    // value.
    template <class T> static T *child(QWidget &dialog, const char *name)
    {
        T *w = dialog.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("missing widget %s", name);
        return w;
    }
    static QPushButton *button(QWidget &d, const char *name) { return child<QPushButton>(d, name); }
    static QLineEdit *line(QWidget &d, const char *name) { return child<QLineEdit>(d, name); }
    static QCheckBox *subBox(QWidget &d) { return child<QCheckBox>(d, "makeSubChk"); }
    static QRadioButton *radio(QWidget &d, const char *name) { return child<QRadioButton>(d, name); }
    static QCheckBox *remoteBox(QWidget &d) { return child<QCheckBox>(d, "remoteChk"); }

    // Switches the dialog to a remote copy folder and fills its fields.
    static void fillRemote(QWidget &dialog, const remote::SftpUrl &url, const QString &key)
    {
        // The address comes apart into the dialog's separate fields. url.path holds UTF-8 bytes
        // and is decoded for its field, while key may be empty to leave the key file out.
        remoteBox(dialog)->setChecked(true);
        line(dialog, "remoteHostLine")->setText(url.host);
        child<QSpinBox>(dialog, "remotePortSpin")->setValue(url.port);
        line(dialog, "remoteUserLine")->setText(url.user);
        line(dialog, "remotePathLine")->setText(QString::fromUtf8(url.path));
        line(dialog, "remoteKeyLine")->setText(key);
    }
    // Clicks 确认创建 and waits until the check it may start has ended.
    static void confirm(QWidget &dialog)
    {
        // okBtn is disabled while the connection check runs. If the form is refused at once, the
        // button is still enabled and the wait ends immediately. The wait runs the event loop, so
        // a living ModalScript can answer the host key question meanwhile. A timeout fails the
        // test but returns only from this helper.
        button(dialog, "okBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "okBtn")->isEnabled(), 60000);
    }

    // A folder under the test's temporary folder (made), or an absolute path as it stands.
    QString folder(const QString &name)
    {
        // An empty name stays empty, which pickFolders takes as "do not open this chooser".
        // "/var/tmp" is passed on without being made, while "src/bak" makes src as well as bak.
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
            return name;
        const QString path = tmp->filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Replaces the default settings in the glo table. It is an update, so the row has to exist
    // already, and the tests call it before they build the dialog.
    static void setDefaults(const TaskSetting &s)
    {
        QVERIFY(execSql(QStringLiteral("update glo set txtVal = ? where name = 'setting'"), QStringLiteral("main"),
                        {settingToJson(s)}));
    }
    static TaskSetting withVersionDir(const QString &dir)
    {
        TaskSetting s;
        // A folder turns versions on and an empty text turns them off; confirmation() overrides
        // the flag where a row needs a folder with versions off.
        s.version.enable = !dir.isEmpty();
        s.version.saveDir = dir;
        return s;
    }
    // Writes the row directly, past the checks of the dialog, so a test can store tasks whose
    // folders do not exist or whose copy is an sftp address.
    static void storeTask(const QString &target, const QString &save, const TaskSetting &s)
    {
        QVERIFY(execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting) values (?, ?, ?, ?)"),
                        QStringLiteral("main"), {target, save, QString(), settingToJson(s)}));
    }

    // Picks the folders through the two folder choosers; an empty name leaves its chooser unused.
    static void pickFolders(ModalScript &script, QWidget &dialog, const QString &source, const QString &copy)
    {
        // The pick is queued first because the chooser runs inside click(): with nothing queued
        // the script would cancel it. When click() returns, the path is in its field. A pick that
        // no chooser used would go to the next one that opens.
        if (!source.isEmpty()) {
            script.pick(source);
            button(dialog, "targetBtn")->click();
        }
        if (!copy.isEmpty()) {
            script.pick(copy);
            button(dialog, "saveBtn")->click();
        }
    }

    // The settings dialog that the next standalone-settings flow opens is confirmed (or cancelled).
    static void answerSettings(ModalScript &script, bool confirm)
    {
        // Queues one answer for one dialog, so it is called before each click that opens the
        // settings. script.idle() afterwards tells whether the dialog really came up.
        script.onDialog([confirm](QDialog *d) {
            d->findChild<QPushButton *>(QLatin1String(confirm ? "okBtn" : "noBtn"))->click();
        });
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(home.isValid());
        // QDir::homePath() follows HOME, so this also decides where pickersStart expects the
        // choosers to open.
        qputenv("HOME", home.path().toUtf8());
    }

    // Runs before every test function and every data row, so stored tasks and changed defaults do
    // not carry over from one to the next.
    void init()
    {
        freshAppFolder();
        openDatabase(QStringLiteral("main"));
        tmp = new QTemporaryDir;
        QVERIFY(tmp->isValid());
    }
    void cleanup()
    {
        // Deleting the object also removes the folder with what the test made in it. cleanup runs
        // after a failed test too.
        delete tmp;
        tmp = nullptr;
    }

    void form()
    {
        QWDialogCreate dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("新建备份任务"));
        // The size with local fields; remoteFieldsInPlaceOfTheLocalFolder expects the dialog to
        // come back to it.
        QCOMPARE(dialog.size(), QSize(400, 330));
        QVERIFY(line(dialog, "targetLine")->isReadOnly());
        QVERIFY(line(dialog, "saveLine")->isReadOnly());
        QVERIFY(!line(dialog, "noteLine")->isReadOnly());
        QVERIFY(radio(dialog, "defaultRdo")->isChecked());
        // An untouched dialog reports no task: enable is false until a confirmation succeeds.
        QVERIFY(!dialog.resultTask().enable);
    }

    // Folder names are relative to the test's temporary folder unless they start with "/". An
    // empty message means that the task must be accepted; otherwise it is the one text the user
    // must see.
    void confirmation_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("defaultVersionDir"); // version folder of the defaults, on when set
        QTest::addColumn<QString>("storedSource");      // a stored task, when set
        QTest::addColumn<QString>("storedCopy");
        QTest::addColumn<QString>("storedVersionDir");
        QTest::addColumn<bool>("storedVersionOn");
        QTest::addColumn<QString>("message");

        const QString empty = QStringLiteral("目标路径和副本路径不能为空");
        const QString nested = QStringLiteral("目标路径和副本路径不能相互包含");
        const QString storedCopy = QStringLiteral("副本路径不能与已有任务副本路径相互包含");
        const QString none;
        QTest::newRow("nothing picked") << none << none << none << none << none << none << false << empty;
        QTest::newRow("no copy") << "src" << none << none << none << none << none << false << empty;
        QTest::newRow("no source") << none << "bak" << none << none << none << none << false << empty;
        QTest::newRow("valid") << "src" << "bak" << none << none << none << none << false << none;
        QTest::newRow("copy inside source") << "src" << "src/bak" << none << none << none << none << false << nested;
        QTest::newRow("source inside copy") << "bak/src" << "bak" << none << none << none << none << false << nested;
        QTest::newRow("same folder") << "src" << "src" << none << none << none << none << false << nested;
        // On a case-sensitive file system Data and data are two folders, yet the pair is refused:
        // paths are compared without regard to letter case.
        QTest::newRow("letter case ignored") << "Data" << "data/bak" << none << none << none << none << false
                                             << nested;
        // "src2" starts with the text "src" but does not lie inside that folder, so a plain prefix
        // comparison would wrongly refuse it.
        QTest::newRow("prefix sibling") << "src" << "src2" << none << none << none << none << false << none;
        // The version folder comes from the defaults, which apply because the row does not touch
        // the standalone settings.
        QTest::newRow("source and version folder") << "src" << "bak" << "src/ver" << none << none << none << false
                                                   << QStringLiteral("目标路径不能与版本目录相互包含");
        QTest::newRow("version folder inside copy") << "src" << "bak" << "bak/v" << none << none << none << false
                                                    << QStringLiteral("副本路径不能与版本目录相互包");
        QTest::newRow("version folder holds copy") << "src" << "ver/bak" << "ver" << none << none << none << false
                                                   << QStringLiteral("副本路径不能与版本目录相互包");
        const QString system = QStringLiteral("为了您的电脑系统安全，副本不能放在系统盘");
        // "/" holds every source, so the nesting test speaks first.
        QTest::newRow("root") << "src" << "/" << none << none << none << none << false << nested;
        // An existing folder outside the source, so no nesting rule answers before the system
        // folder rule.
        QTest::newRow("system folder") << "src" << "/var/tmp" << none << none << none << none << false << system;
        // The system folder rule concerns the copy only; reading a source from there is accepted.
        QTest::newRow("source in a system folder") << "/usr/share" << "bak" << none << none << none << none << false
                                                   << none;
        QTest::newRow("stored copy again") << "src" << "bak" << none << "other" << "bak" << none << false
                                           << storedCopy;
        QTest::newRow("stored copy, other case") << "src" << "bak" << none << "other" << "BAK" << none << false
                                                 << storedCopy;
        QTest::newRow("inside stored copy") << "src" << "old/bak" << none << "other" << "old" << none << false
                                            << storedCopy;
        // Here the new copy lies in the other task's source, not in its copy, and the same message
        // covers it.
        QTest::newRow("inside stored source") << "src" << "other/bak" << none << "other" << "old" << none << false
                                              << storedCopy;
        QTest::newRow("holds stored source") << "src" << "bak" << none << "bak/other" << "old" << none << false
                                             << storedCopy;
        // One source may feed several tasks as long as the copies lie apart.
        QTest::newRow("same source, new copy") << "src" << "bak" << none << "src" << "old" << none << false << none;
        QTest::newRow("source and stored version") << "src" << "bak" << none << "other" << "old" << "src/v" << true
                                                   << QStringLiteral("目标路径不能与已有任务版本目录相互包含");
        QTest::newRow("copy and stored version") << "src" << "bak" << none << "other" << "old" << "bak" << true
                                                 << QStringLiteral("副本路径不能与已有任务版本目录相互包含");
        // Differs from the row above only in the flag: a stored version folder counts only while
        // versions are on for that task.
        QTest::newRow("stored version off") << "src" << "bak" << none << "other" << "old" << "bak" << false << none;
    }

    void confirmation()
    {
        QFETCH(QString, source);
        QFETCH(QString, copy);
        QFETCH(QString, defaultVersionDir);
        QFETCH(QString, storedSource);
        QFETCH(QString, storedCopy);
        QFETCH(QString, storedVersionDir);
        QFETCH(bool, storedVersionOn);
        QFETCH(QString, message);

        // From here on source and copy hold full paths, the form in which the dialog must show and
        // return them.
        source = folder(source);
        copy = folder(copy);
        if (!defaultVersionDir.isEmpty())
            setDefaults(withVersionDir(tmp->filePath(defaultVersionDir)));
        if (!storedSource.isEmpty()) {
            TaskSetting s = withVersionDir(storedVersionDir.isEmpty() ? QString() : tmp->filePath(storedVersionDir));
            // withVersionDir turned versions on for a non-empty folder; "stored version off" needs
            // the folder kept but the flag cleared.
            s.version.enable = storedVersionOn;
            // These paths are not made on disk, unlike those that pass through folder(): the
            // conflict rules must work from the stored text.
            storeTask(tmp->filePath(storedSource), tmp->filePath(storedCopy), s);
        }

        QWDialogCreate dialog;
        ModalScript script;
        pickFolders(script, dialog, source, copy);
        // Checked before confirming, so that a chooser which failed to deliver its path is not
        // mistaken for a refusal by the rules.
        QCOMPARE(line(dialog, "targetLine")->text(), source);
        QCOMPARE(line(dialog, "saveLine")->text(), copy);
        // The spaces around the text and the apostrophe must come back unchanged.
        line(dialog, "noteLine")->setText(QStringLiteral(" it's mine "));
        // open() returns at once, unlike exec(), so the test can go on to click, and isVisible()
        // then tells whether the dialog closed. The script has no dialog action queued and leaves
        // this window alone.
        dialog.open();
        // A refusal shows its message box inside this call, and the script answers it there, so
        // messages is complete on the next line.
        button(dialog, "okBtn")->click();

        const TaskRecord result = dialog.resultTask();
        if (message.isEmpty()) {
            QCOMPARE(script.messages, QStringList());
            QVERIFY(result.enable);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(result.targetPath, source);
            QCOMPARE(result.savePath, copy);
            QCOMPARE(result.note, QStringLiteral(" it's mine "));
            QCOMPARE(result.id, 0);
        } else {
            // Compares the whole list: exactly one message, even where a row breaks more than one
            // rule.
            QCOMPARE(script.messages, QStringList(message));
            QVERIFY(!result.enable);
            QVERIFY(dialog.isVisible());
            QCOMPARE(line(dialog, "targetLine")->text(), source);
            QCOMPARE(line(dialog, "saveLine")->text(), copy);
        }
        // Holds for a confirmed task as well, so a caller has to go by resultTask().enable and not
        // by the dialog's result code.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Each picker opens at its field's folder, else at the user's home (never the program's folder).
    void pickersStart()
    {
        const QString source = folder(QStringLiteral("start/photos"));
        const QString copy = folder(QStringLiteral("start/bak"));
        QWDialogCreate dialog;
        ModalScript script;
        // An empty list cancels the chooser; the script has noted its starting folder by then.
        script.pick(QStringList());
        button(dialog, "targetBtn")->click();
        script.pick(QStringList());
        button(dialog, "saveBtn")->click();
        pickFolders(script, dialog, source, copy);
        script.pick(QStringList());
        button(dialog, "targetBtn")->click();
        script.pick(QStringList());
        button(dialog, "saveBtn")->click();
        // Six choosers in order: two cancelled and two used for picking, all four opened while
        // their own field was empty and so at home, then two that open at the folders picked.
        QCOMPARE(script.chooserFolders, (QStringList{QDir::homePath(), QDir::homePath(), QDir::homePath(),
                                                     QDir::homePath(), source, copy}));
        QCOMPARE(line(dialog, "targetLine")->text(), source);
    }

    // Enter in the note confirms the task, whatever button had the focus before.
    void enterInNoteConfirms()
    {
        const QString source = folder(QStringLiteral("enter/photos"));
        const QString copy = folder(QStringLiteral("enter/bak"));
        QWDialogCreate dialog;
        ModalScript script;
        dialog.show();
        // The focus is compared next, and the dialog gets it only once its window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // It starts at its first field, the source picker.
        QCOMPARE(dialog.focusWidget(), button(dialog, "targetBtn"));
        pickFolders(script, dialog, source, copy);
        QTest::keyClicks(line(dialog, "noteLine"), QStringLiteral("mine"));
        // The picker buttons were pressed just before. If Return went to one of them, a chooser
        // would open, the script would cancel it and the dialog would stay, which the wait below
        // would report.
        QTest::keyClick(line(dialog, "noteLine"), Qt::Key_Return);
        QTRY_VERIFY(!dialog.isVisible());
        QVERIFY(script.idle());
        QVERIFY(dialog.resultTask().enable);
        QCOMPARE(dialog.resultTask().note, QStringLiteral("mine"));
    }

    void subFolderProposal()
    {
        const QString source = folder(QStringLiteral("E/photos"));
        const QString chosen = folder(QStringLiteral("F/bak"));
        QWDialogCreate dialog;
        ModalScript script;

        // Nothing picked yet.
        subBox(dialog)->click();
        // The box takes its tick back, because without a source and a copy folder there is no name
        // to propose.
        QVERIFY(!subBox(dialog)->isChecked());
        QCOMPARE(script.take(), QStringLiteral("请先选择路径"));

        pickFolders(script, dialog, source, chosen);
        subBox(dialog)->click();
        QVERIFY(subBox(dialog)->isChecked());
        // The proposal is the copy folder plus the last part of the source path: E/photos and
        // F/bak give F/bak/photos. The next check shows that ticking only changes the text and
        // makes no folder.
        QCOMPARE(line(dialog, "saveLine")->text(), chosen + QStringLiteral("/photos"));
        QVERIFY(!QFileInfo::exists(chosen + QStringLiteral("/photos")));
        subBox(dialog)->click();
        QCOMPARE(line(dialog, "saveLine")->text(), chosen);

        // Picking the copy folder again drops the proposal.
        subBox(dialog)->click();
        // The empty source name leaves the source chooser closed; only the copy folder is picked
        // again.
        pickFolders(script, dialog, QString(), chosen);
        QVERIFY(!subBox(dialog)->isChecked());
        QCOMPARE(line(dialog, "saveLine")->text(), chosen);

        // The sub-folder exists already.
        folder(QStringLiteral("F/bak/photos"));
        // With F/bak/photos now on disk the same tick is refused, and the field keeps the folder
        // as chosen.
        subBox(dialog)->click();
        QVERIFY(!subBox(dialog)->isChecked());
        QCOMPARE(line(dialog, "saveLine")->text(), chosen);
        QCOMPARE(script.take(), QStringLiteral("无法创建子文件夹，可能由于存在同名文件夹"));
        // take() removed the two expected messages, so anything left here would be one too many.
        QCOMPARE(script.messages, QStringList());
    }

    void subFolderMadeOnConfirmation()
    {
        const QString chosen = folder(QStringLiteral("F/bak"));
        QWDialogCreate dialog;
        ModalScript script;
        pickFolders(script, dialog, folder(QStringLiteral("E/photos")), chosen);
        subBox(dialog)->click();

        // A source picked after the proposal no longer matches it.
        const QString other = folder(QStringLiteral("E/music"));
        // Only the source changes: the copy field still ends in /photos while the source is now
        // E/music.
        pickFolders(script, dialog, other, QString());
        QVERIFY(subBox(dialog)->isChecked());
        button(dialog, "okBtn")->click();
        QCOMPARE(script.take(), QStringLiteral("创建子目录选项存在异常"));
        QVERIFY(!dialog.resultTask().enable);

        // Two clicks: the first takes the old proposal back, the second makes a new one from the
        // current source, ending in /music.
        subBox(dialog)->click();
        subBox(dialog)->click();
        QCOMPARE(line(dialog, "saveLine")->text(), chosen + QStringLiteral("/music"));
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());
        // The sub-folder appears on disk only now, as part of the confirmation.
        QVERIFY(QFileInfo(chosen + QStringLiteral("/music")).isDir());
        QVERIFY(dialog.resultTask().enable);
        QCOMPARE(dialog.resultTask().savePath, chosen + QStringLiteral("/music"));
    }

    void subFolderCannotBeMade()
    {
        const QString chosen = folder(QStringLiteral("F/bak"));
        QWDialogCreate dialog;
        ModalScript script;
        pickFolders(script, dialog, folder(QStringLiteral("E/photos")), chosen);
        subBox(dialog)->click();
        // A file takes the sub-folder's place before the user confirms.
        writeFile(chosen + QStringLiteral("/photos"), "x");
        button(dialog, "okBtn")->click();
        QCOMPARE(script.take(), QStringLiteral("创建子目录失败"));
        // After the failure the form is back to the state before the proposal: box unticked and
        // the folder as it was chosen.
        QVERIFY(!subBox(dialog)->isChecked());
        QCOMPARE(line(dialog, "saveLine")->text(), chosen);
        QVERIFY(!dialog.resultTask().enable);
    }

    void standaloneSettingsRadios()
    {
        QWDialogCreate dialog;
        ModalScript script;

        // Cancelled before anything was confirmed: back to the defaults.
        answerSettings(script, false);
        radio(dialog, "aloneRdo")->click();
        QVERIFY(script.idle());
        QVERIFY(radio(dialog, "defaultRdo")->isChecked());
        QVERIFY(!radio(dialog, "aloneRdo")->isChecked());

        // Confirmed with a change.
        script.onDialog([](QDialog *d) {
            d->findChild<QSpinBox *>(QStringLiteral("autoHourSpin"))->setValue(6);
            d->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        });
        // The second way in: the settings button opens the same dialog, and confirming it selects
        // the standalone choice by itself.
        button(dialog, "settingBtn")->click();
        QVERIFY(script.idle());
        QVERIFY(radio(dialog, "aloneRdo")->isChecked());

        // Cancelled after a confirmation: the confirmed settings stay, and so does the choice.
        radio(dialog, "defaultRdo")->click();
        QVERIFY(radio(dialog, "defaultRdo")->isChecked());
        script.onDialog([](QDialog *d) {
            // The dialog opens again with the hour confirmed earlier, not with the default.
            QCOMPARE(d->findChild<QSpinBox *>(QStringLiteral("autoHourSpin"))->value(), 6);
            d->findChild<QPushButton *>(QStringLiteral("noBtn"))->click();
        });
        radio(dialog, "aloneRdo")->click();
        QVERIFY(script.idle());
        QVERIFY(radio(dialog, "aloneRdo")->isChecked());

        pickFolders(script, dialog, folder(QStringLiteral("src")), folder(QStringLiteral("bak")));
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());
        // The 6 was set in the first confirmed dialog and has outlived the switch to the defaults
        // and the later cancel.
        QCOMPARE(dialog.resultTask().setting.autoBak.hour, 6);
        // setting.enable marks a task with settings of its own; exclusionPruning expects it false
        // for a task on the defaults.
        QVERIFY(dialog.resultTask().setting.enable);
    }

    // The line over the buttons says what the chosen settings leave out: the defaults, then the
    // task's own once confirmed.
    void summaryLineOfTheChosenSettings()
    {
        TaskSetting defaults;
        // Takes one entry off what the defaults leave out, so the expected line names hidden files
        // alone.
        defaults.exclude.lnk = false;
        setDefaults(defaults);
        QWDialogCreate dialog;
        ModalScript script;
        QLabel *line = dialog.findChild<QLabel *>(QStringLiteral("settingSummaryLab"));
        QVERIFY(line);
        QCOMPARE(line->text(), QStringLiteral("不备份：隐藏文件；源中删除的文件：立即从副本删除；版本：关闭"));
        script.onDialog([](QDialog *d) {
            // One tick on top of the defaults: the standalone settings start from them, so the new
            // line keeps hidden files and adds sub-folders.
            d->findChild<QCheckBox *>(QStringLiteral("exclSubChk"))->setChecked(true);
            d->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        });
        radio(dialog, "aloneRdo")->click();
        QVERIFY(script.idle());
        QCOMPARE(line->text(), QStringLiteral("不备份：隐藏文件、子文件夹；源中删除的文件：立即从副本删除；版本：关闭"));
        // The line follows the radio button, so the defaults show again although the standalone
        // settings stay confirmed.
        radio(dialog, "defaultRdo")->click();
        QCOMPARE(line->text(), QStringLiteral("不备份：隐藏文件；源中删除的文件：立即从副本删除；版本：关闭"));
    }

    void confirmedStandaloneVersionFolderWithDefaultsPicked()
    {
        const QString source = folder(QStringLiteral("src"));
        const QString ver = folder(QStringLiteral("ver"));
        const QString copy = folder(QStringLiteral("ver/bak"));
        QWDialogCreate dialog;
        ModalScript script;
        script.onDialog([ver](QDialog *d) {
            d->findChild<QGroupBox *>(QStringLiteral("verMultiGrp"))->setChecked(true);
            // The version folder is typed straight into the field of the settings dialog; the copy
            // picked later, ver/bak, lies inside it.
            d->findChild<QLineEdit *>(QStringLiteral("verSaveDirLine"))->setText(ver);
            d->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        });
        button(dialog, "settingBtn")->click();
        QVERIFY(script.idle());
        // The defaults have versions off, yet the confirmed standalone version folder still counts
        // in the check below.
        radio(dialog, "defaultRdo")->click();
        pickFolders(script, dialog, source, copy);
        button(dialog, "okBtn")->click();
        QCOMPARE(script.take(), QStringLiteral("副本路径不能与版本目录相互包"));
        QVERIFY(!dialog.resultTask().enable);

        // With a copy apart from that version folder the task gets the defaults.
        const QString apart = folder(QStringLiteral("bak"));
        pickFolders(script, dialog, QString(), apart);
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());
        QVERIFY(dialog.resultTask().enable);
        // The standalone settings took part in the check only; the task itself carries the
        // defaults, without versions.
        QCOMPARE(dialog.resultTask().setting, defaultSetting());
        QVERIFY(!dialog.resultTask().setting.version.enable);
    }

    void exclusionPruning_data()
    {
        QTest::addColumn<bool>("standalone");
        QTest::newRow("defaults") << false;
        QTest::newRow("standalone") << true;
    }
    void exclusionPruning()
    {
        QFETCH(bool, standalone);
        const QString source = folder(QStringLiteral("Src"));
        TaskSetting d;
        // In order: Src2/x only shares the first letters of the source and goes; the source itself
        // stays; elsewhere.txt lies outside and goes; src/A.txt stays because letter case is
        // ignored; Src/deep/er stays at its depth.
        d.exclPaths = {{QStringLiteral("dir"), tmp->filePath(QStringLiteral("Src2/x"))},
                       {QStringLiteral("dir"), source},
                       {QStringLiteral("file"), tmp->filePath(QStringLiteral("elsewhere.txt"))},
                       {QStringLiteral("file"), tmp->filePath(QStringLiteral("src/A.txt"))},
                       {QStringLiteral("dir"), tmp->filePath(QStringLiteral("Src/deep/er"))}};
        setDefaults(d);

        QWDialogCreate dialog;
        ModalScript script;
        if (standalone) {
            // Confirmed without a change, so the standalone settings hold the same exclusions as
            // the defaults and one expected list serves both rows.
            answerSettings(script, true);
            button(dialog, "settingBtn")->click();
            QVERIFY(radio(dialog, "aloneRdo")->isChecked());
        }
        pickFolders(script, dialog, source, folder(QStringLiteral("bak")));
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());
        // The entries that lie in the source or are the source, in their old order and with their
        // spelling kept.
        const QList<ExclPath> expected{d.exclPaths.at(1), d.exclPaths.at(3), d.exclPaths.at(4)};
        QCOMPARE(dialog.resultTask().setting.exclPaths, expected);
        QCOMPARE(dialog.resultTask().setting.enable, standalone);
    }

    // The second way to the copy folder takes the local one's place; switching back finds the local
    // folder as it was.
    void remoteFieldsInPlaceOfTheLocalFolder()
    {
        TaskSetting recycling;
        // The third flag is the one that sends files deleted in the source to the recycle bin, as
        // the summary checked below says.
        recycling.redundance = {false, false, true};
        setDefaults(recycling);
        const QString copy = folder(QStringLiteral("bak"));
        QWDialogCreate dialog;
        QLabel *summary = dialog.findChild<QLabel *>(QStringLiteral("settingSummaryLab"));
        QVERIFY(summary->text().contains(QStringLiteral("源中删除的文件：从副本移到回收站")));
        ModalScript script;
        pickFolders(script, dialog, folder(QStringLiteral("src")), copy);
        dialog.show();
        // isVisible() is false for children of a window that is not shown, so the checks below
        // mean something only after this.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget *fields = dialog.findChild<QWidget *>(QStringLiteral("remoteFields"));
        QVERIFY(fields && !fields->isVisible());
        QCOMPARE(remoteBox(dialog)->text(), QStringLiteral("远程文件夹（SFTP）"));

        remoteBox(dialog)->click();
        QVERIFY(fields->isVisible());
        QVERIFY(!button(dialog, "saveBtn")->isVisible());
        QVERIFY(!line(dialog, "saveLine")->isVisible());
        QVERIFY(!subBox(dialog)->isVisible());
        // 330 is the height with local fields; the remote ones need more room.
        QVERIFY(dialog.height() > 330);
        // A server has no recycle bin: what it would move stays.
        QVERIFY2(summary->text().contains(QStringLiteral("源中删除的文件：保留在副本中")), qPrintable(summary->text()));
        // Every field fits the dialog as shown.
        for (QWidget *w : fields->findChildren<QWidget *>()) {
            // mapTo turns the corner of each field into the dialog's coordinates, so a field cut
            // off at an edge of the dialog is reported by name.
            if (w->isVisible())
                QVERIFY2(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint()), w->size())), qPrintable(w->objectName()));
        }

        remoteBox(dialog)->click();
        QVERIFY(!fields->isVisible());
        QCOMPARE(dialog.size(), QSize(400, 330));
        QVERIFY(summary->text().contains(QStringLiteral("源中删除的文件：从副本移到回收站")));
        QCOMPARE(line(dialog, "saveLine")->text(), copy);
        // Confirmed as a local task: the copy is the folder picked at the start, and no key file
        // is left in its settings.
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());
        QCOMPARE(dialog.resultTask().savePath, copy);
        QCOMPARE(dialog.resultTask().setting.remote.identity, QString());
    }

    // What is refused before any connection is tried.
    void remoteRefusals_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("path");       // TMP: the test's temporary folder
        QTest::addColumn<QString>("storedCopy"); // a stored task's copy folder, when set
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("defaultVersionDir"); // version folder of the defaults, on when set
        QTest::addColumn<QString>("storedVersionDir");  // the stored task's version folder, on when set
        const QString none;
        const QString stored = QStringLiteral("副本路径不能与已有任务副本路径相互包含");
        const QString nested = QStringLiteral("目标路径和副本路径不能相互包含");
        QTest::newRow("no source") << none << "nas" << 22 << "/b" << none << QStringLiteral("目标路径和副本路径不能为空") << none << none;
        QTest::newRow("no host") << "src" << "" << 22 << "/b" << none << QStringLiteral("请填写远程主机") << none << none;
        // The user and the letter case of the host differ, but it is still the same folder on the
        // same server.
        QTest::newRow("same remote folder") << "src" << "nas" << 22 << "/b" << "sftp://you@NAS/b" << stored << none << none;
        QTest::newRow("inside a stored remote copy") << "src" << "nas" << 22 << "/b/c" << "sftp://me@nas/b" << stored << none << none;
        QTest::newRow("holds a stored remote copy") << "src" << "nas" << 22 << "/b" << "sftp://me@nas/b/c" << stored << none << none;
        // This machine's own server: its folder must not hold the source, nor lie in it.
        QTest::newRow("source in a folder of this machine") << "bak/src" << "127.0.0.1" << 2022 << "TMP/bak" << none
                                                            << nested << none << none;
        QTest::newRow("folder of localhost in the source") << "src" << "localhost" << 22 << "TMP/src/bak" << none
                                                           << nested << none << none;
        // Here the remote folder is the source itself, with the host written as an IPv6 address.
        QTest::newRow("folder of ::1 in the source") << "src" << "::1" << 22 << "TMP/src" << none << nested << none << none;
        // A remote address is compared with a stored local copy: TMP/old/b on this machine lies in
        // TMP/old.
        QTest::newRow("folder of this machine in a stored copy") << "src" << "127.0.0.1" << 22 << "TMP/old/b"
                                                                 << "TMP/old" << stored << none << none;
        // Versions of a remote copy belong on its server, which a new task's settings cannot name yet.
        QTest::newRow("versions on") << "src" << "nas" << 22 << "/b" << none
                                     << QStringLiteral("副本在服务器上时，版本目录须在同一服务器上：请先在独立设置中关闭"
                                                       "多版本备份，建好任务后再在任务设置中填写服务器上的版本目录")
                                     << "ver" << none;
        // The source's own tests hold whatever the copy folder.
        QTest::newRow("source and a stored version folder") << "src" << "nas" << 22 << "/b" << "sftp://me@nas2/b"
                                                            << QStringLiteral("目标路径不能与已有任务版本目录相互包含")
                                                            << none << "src/ver";
        // The system folder rule follows the copy to this machine even when it is reached through
        // the network.
        QTest::newRow("system folder of this machine") << "src" << "localhost" << 22 << "/usr/share" << none
                                                       << QStringLiteral("为了您的电脑系统安全，副本不能放在系统盘") << none << none;
    }
    void remoteRefusals()
    {
        QFETCH(QString, source);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, path);
        QFETCH(QString, storedCopy);
        QFETCH(QString, message);
        QFETCH(QString, defaultVersionDir);
        QFETCH(QString, storedVersionDir);
        if (!defaultVersionDir.isEmpty())
            setDefaults(withVersionDir(tmp->filePath(defaultVersionDir)));
        if (!storedCopy.isEmpty())
            storeTask(folder(QStringLiteral("other")), storedCopy.replace(QStringLiteral("TMP"), tmp->path()),
                      withVersionDir(storedVersionDir.isEmpty() ? QString() : tmp->filePath(storedVersionDir)));
        QWDialogCreate dialog;
        ModalScript script;
        // Only the source is picked; for "no source" the name stays empty and no chooser opens.
        // The copy comes from the remote fields.
        pickFolders(script, dialog, folder(source), QString());
        remote::SftpUrl url;
        url.user = QStringLiteral("me");
        url.host = host;
        url.port = port;
        url.path = path.replace(QStringLiteral("TMP"), tmp->path()).toUtf8();
        fillRemote(dialog, url, QString());
        dialog.open();
        button(dialog, "okBtn")->click();
        // Read straight after the click, without waiting: the refusal has to come from within it.
        QCOMPARE(script.messages, QStringList(message));
        // Refused at once: no check ran.
        QCOMPARE(button(dialog, "remoteTestBtn")->text(), QStringLiteral("测试连接"));
        QVERIFY(!dialog.resultTask().enable);
        QVERIFY(dialog.isVisible());
    }

    // A stored task's remote copy folder is no local path: a local copy folder that its text would
    // name, read as a path of the working folder, is no conflict.
    void storedRemoteCopyIsNoLocalPath()
    {
        storeTask(folder(QStringLiteral("other")), QStringLiteral("sftp://me@nas/backup"), TaskSetting());
        // With one slash after "sftp:", this is the path that the stored address turns into when
        // it is read as relative to the working folder.
        const QString lookalike = QDir::current().absoluteFilePath(QStringLiteral("sftp:/me@nas/backup"));
        QVERIFY(QDir().mkpath(lookalike));
        QWDialogCreate dialog;
        ModalScript script;
        pickFolders(script, dialog, folder(QStringLiteral("src")), lookalike);
        button(dialog, "okBtn")->click();
        // Removed before the comparisons, because a failing one leaves the function and the folder
        // would stay in the working directory.
        QDir(QDir::current().absoluteFilePath(QStringLiteral("sftp:"))).removeRecursively();
        QCOMPARE(script.messages, QStringList());
        QVERIFY(dialog.resultTask().enable);
    }

    // 确认创建 of a remote copy folder connects first: the unknown host key is asked about, and the
    // task, with its address and key file, is made only after a yes and a folder found.
    void remoteTaskAfterItsCheck()
    {
        START_SERVER_WITH_COPY_FOLDER(server);
        // Makes the server's key unknown again, so that the question about it is sure to come up.
        QFile::remove(home.filePath(QStringLiteral(".ssh/known_hosts")));
        const QString source = folder(QStringLiteral("src"));
        QWDialogCreate dialog;
        ModalScript script;
        pickFolders(script, dialog, source, QString());
        line(dialog, "noteLine")->setText(QStringLiteral("nas"));
        // The folder "nowhere" does not exist on the server, which the second attempt finds once
        // the key is accepted.
        fillRemote(dialog, server.url(QStringLiteral("nowhere")), server.identityFile());
        dialog.open();

        // Not trusted: nothing made.
        script.questionAnswer = QStringLiteral("否");
        confirm(dialog);
        // A refused key ends the check after its one question; the missing folder is not reported
        // yet.
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.take().contains(server.hostKeyFingerprint()), "the question shows the fingerprint");
        QVERIFY(!dialog.resultTask().enable);

        // Trusted, but the folder is missing: nothing made either.
        script.questionAnswer = QStringLiteral("是");
        confirm(dialog);
        // The key is asked about again, since the refusal was not remembered; then the missing
        // folder is reported.
        QCOMPARE(script.messages.size(), 2);
        QVERIFY(script.messages.at(1).contains(QStringLiteral("远程文件夹不存在")));
        script.messages.clear();
        QVERIFY(!dialog.resultTask().enable);
        QVERIFY(dialog.isVisible());

        line(dialog, "remotePathLine")->setText(QString::fromUtf8(server.url(QStringLiteral("copy")).path));
        confirm(dialog);
        // No question this time: the key accepted in the attempt before is known by now.
        QCOMPARE(script.messages, QStringList());
        // The dialog closes only when the check has succeeded, which may be after confirm() saw
        // the button enabled, hence the wait.
        QTRY_VERIFY(!dialog.isVisible());
        const TaskRecord made = dialog.resultTask();
        QVERIFY(made.enable);
        QCOMPARE(made.targetPath, source);
        // The task stores its remote copy as address text in savePath, while the key file goes
        // into its settings.
        QCOMPARE(made.savePath, remote::sftpUrlText(server.url(QStringLiteral("copy"))));
        QCOMPARE(made.setting.remote.identity, server.identityFile());
        QCOMPARE(made.note, QStringLiteral("nas"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void cancelledPickerChangesNothing()
    {
        const QString source = folder(QStringLiteral("src"));
        QWDialogCreate dialog;
        ModalScript script;
        pickFolders(script, dialog, source, QString());
        // The cancelled chooser must leave the source picked before in its field.
        script.pick(QStringList());
        button(dialog, "targetBtn")->click();
        QCOMPARE(line(dialog, "targetLine")->text(), source);
        dialog.open();
        // Leaving through noBtn closes the dialog without a task, though a source was picked.
        button(dialog, "noBtn")->click();
        QVERIFY(!dialog.isVisible());
        QVERIFY(!dialog.resultTask().enable);
    }
};

QTEST_MAIN(TestDialogCreate)
#include "tst_dialogcreate.moc"
