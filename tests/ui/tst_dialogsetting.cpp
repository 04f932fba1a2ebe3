// The task settings dialog driven as a user does, against a real data/main.db and real folders.
#include "RemoteCopyServer.h"
#include "support/TestSupport.h"
#include "ModalScript.h"

#include "store/Sql.h"
#include "store/Database.h"
#include "store/TaskSetting.h"
#include "ui/QWDialogSetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Drives the dialog through its widgets and reads the outcome from resultSetting(). Unlike the
// fixture of the restore dialog, each test and each data row starts with a new application folder,
// database and temporary folder, so nothing has to be put back.
class TestDialogSetting : public QObject
{
    Q_OBJECT

private:
    // A pointer, because init makes a new folder before each test and cleanup deletes it; outside
    // a running test it is null.
    QTemporaryDir *tmp = nullptr;
    // The tests' home, of their own: the remote cases' known_hosts lands here.
    QTemporaryDir home;

    // Finds a widget by its object name and type. A missing one ends the whole run with its name,
    // so callers can use the result without a null check; where absence is the expected outcome,
    // tests call findChild themselves.
    template <class T> static T *child(QWidget &dialog, const char *name)
    {
        T *w = dialog.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("missing widget %s", name);
        return w;
    }
    static QPushButton *button(QWidget &d, const char *name) { return child<QPushButton>(d, name); }
    static QSpinBox *spin(QWidget &d, const char *name) { return child<QSpinBox>(d, name); }
    static QTableWidget *table(QWidget &d) { return child<QTableWidget>(d, "tableWidget"); }
    // The line by the exclusion buttons that says why a choice was turned down, empty after a
    // choice that was taken in full.
    static QString hint(QWidget &d) { return child<QLabel>(d, "exclSelectLab")->text(); }

    // Creates the folder with its parents and returns the path. An existing folder is no problem,
    // so tests call it again for the path alone.
    QString folder(const QString &name)
    {
        const QString path = tmp->filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QString file(const QString &name) { return writeFile(tmp->filePath(name), "x"); }

    // The paths in row order, which is also the order in which the exclusions are stored.
    static QStringList tablePaths(QWidget &d)
    {
        QStringList paths;
        for (int r = 0; r < table(d)->rowCount(); ++r)
            paths << table(d)->item(r, 0)->text();
        return paths;
    }
    // Clicks the delete button of a table row.
    static void deleteRow(QWidget &d, int row)
    {
        // The button sits inside the widget of column 2. The row number is the one at the moment
        // of the click, so it shifts after earlier deletions.
        table(d)->cellWidget(row, 2)->findChild<QPushButton *>()->click();
    }

    // Puts a task into main for checks against stored tasks. It returns nothing because QVERIFY
    // leaves a function with a plain return.
    static void storeTask(const QString &target, const QString &save, const TaskSetting &s = TaskSetting())
    {
        QVERIFY(execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting) values (?, ?, ?, ?)"),
                        QStringLiteral("main"), {target, save, QString(), settingToJson(s)}));
    }

    // A record in memory alone, not written to the database and with its copy folder not created.
    // Its id is 1, the number under which tests insert their rows into ver.
    static TaskRecord taskWithSource(const QString &source, const TaskSetting &s = TaskSetting())
    {
        TaskRecord r;
        r.id = 1;
        r.targetPath = source;
        r.savePath = source + QStringLiteral("-copy");
        r.setting = s;
        return r;
    }

    // The dialog on task's settings, shown as the window shows it; the settings the form started from.
    static TaskSetting showTask(QWDialogSetting &dialog, const TaskRecord &task)
    {
        // The task has to be known before loadSetting, which with true starts from the task's
        // settings, or from the stored defaults when no task was set, and writes them into own.
        dialog.setTask(task);
        TaskSetting own;
        dialog.loadSetting(true, own);
        dialog.show();
        // QVERIFY cannot be used in a function that returns a value, so a dialog that does not
        // appear ends the run.
        if (!QTest::qWaitForWindowExposed(&dialog))
            qFatal("the dialog was not shown");
        return own;
    }

    // The copy path is an sftp address, and the recycle bin is chosen for files deleted from the
    // source, the choice that has no effect on a remote copy.
    static TaskRecord remoteTask(const QString &source, const QString &address, const QString &identity)
    {
        TaskRecord r = taskWithSource(source);
        r.savePath = address;
        r.setting.remote.identity = identity;
        r.setting.redundance = {false, false, true};
        return r;
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(home.isValid());
        // Set before any test runs, as QDir::homePath() reads HOME on Unix and the example path in
        // the form is built from it.
        qputenv("HOME", home.path().toUtf8());
    }

    // QTest calls this before each test function and again for each of its data rows. The
    // application folder is renewed first, since the database is then opened in it.
    void init()
    {
        freshAppFolder();
        openDatabase(QStringLiteral("main"));
        tmp = new QTemporaryDir;
        QVERIFY(tmp->isValid());
    }
    // Runs after a failed test as well, so the files of one test do not stay for the next.
    // Resetting the pointer keeps it from naming a deleted folder.
    void cleanup()
    {
        delete tmp;
        tmp = nullptr;
    }

    // The version folder's example is a path of this system.
    void versionPathExample()
    {
        QWDialogSetting dialog;
        const QString text = dialog.findChild<QLabel *>(QStringLiteral("label_14"))->text();
#ifdef Q_OS_WIN
        QVERIFY2(text.contains(QStringLiteral("F:/备份版本/0520-131420/")), qPrintable(text));
#else
        // The home folder here is the temporary one set in initTestCase, and the form and the test
        // both get it from the environment.
        QVERIFY2(text.endsWith(QStringLiteral("例如：") + QDir::homePath() + QStringLiteral("/备份版本/0520-131420/")),
                 qPrintable(text));
#endif
    }

    void everyFieldRoundTrips()
    {
        // The values are picked to differ from one another within a group, so two fields swapped
        // between loading and storing would show in the comparison.
        TaskSetting s;
        s.contrast = {false, true};
        s.autoBak = {2, 30, 5, true};
        // The version group is on, so OK checks its folder; it has to exist for the settings to be
        // accepted.
        s.version = {true, 12, 3, 4, 0, folder(QStringLiteral("ver")), QStringLiteral("mm-dd-hh-ii-ss"), 48, 10, 6, 24};
        s.verify.percent = 10;
        s.redundance = {false, false, true};
        s.admit = {true, QStringLiteral("jpg png")};
        s.exclude = {false, false, true, true, QStringLiteral("tmp")};
        // The middle entry has the kind "link", which is neither "dir" nor "file". The form gives
        // it no row, and it is therefore missing from the result.
        s.exclPaths = {{QStringLiteral("dir"), QStringLiteral("/a/b")},
                       {QStringLiteral("link"), QStringLiteral("/a/dropped")},
                       {QStringLiteral("file"), QStringLiteral("/a/c.txt")}};
        s.enable = false;

        QWDialogSetting dialog;
        ModalScript script;
        // loadSetting takes its argument by reference, so a copy is passed and s stays a fixed
        // point for the comparison below.
        TaskSetting given = s;
        dialog.loadSetting(false, given);
        QCOMPARE(tablePaths(dialog), QStringList({QStringLiteral("/a/b"), QStringLiteral("/a/c.txt")}));
        QCOMPARE(table(dialog)->item(0, 1)->text(), QStringLiteral("文件夹"));
        QCOMPARE(table(dialog)->item(1, 1)->text(), QStringLiteral("文件"));
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());

        // Two differences from what was given are expected: the entry of unknown kind is gone, and
        // enable is true because OK was accepted.
        TaskSetting expected = s;
        expected.exclPaths.removeAt(1);
        expected.enable = true;
        QCOMPARE(dialog.resultSetting(), expected);
    }

    // The schedule's fields: stored as chosen, times as typed (H:MM too, any separator), the next due
    // time shown as the fields stand, and a time or a week that cannot be is refused.
    void schedule()
    {
        TaskSetting s;
        s.autoBak.times = {QTime(12, 30), QTime(22, 0)};
        s.autoBak.days = {1, 2, 3, 4, 5};
        s.autoBak.catchUp = false;
        s.autoBak.whenMounted = true;
        QWDialogSetting dialog;
        ModalScript script;
        TaskSetting given = s;
        dialog.loadSetting(false, given);
        auto *times = child<QLineEdit>(dialog, "scheduleTimesLine");
        auto *nextDue = child<QLabel>(dialog, "scheduleNextDueLab");
        QCOMPARE(times->text(), QStringLiteral("12:30 22:00"));
        // Start and end of the line are checked apart, since the date between them depends on the
        // day the test runs.
        QVERIFY2(nextDue->text().startsWith(QStringLiteral("下次自动备份：")), qPrintable(nextDue->text()));
        QVERIFY2(nextDue->text().endsWith(QStringLiteral("（工作日 12:30、22:00）")), qPrintable(nextDue->text()));
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());
        QVERIFY(dialog.resultSetting().autoBak == s.autoBak);

        // Mixes a full-width comma with a space, gives an hour of one digit and names 7:05 twice.
        // The stored list is 07:05 and 22:00, the repetition dropped.
        times->setText(QStringLiteral("7:05，22:00 7:05"));
        // With days 6 and 7 added to Monday to Friday all seven are on. The text changes from 工作日
        // to 每天, and the stored list of days is empty, which stands for every day.
        child<QCheckBox>(dialog, "scheduleDay6Chk")->setChecked(true);
        child<QCheckBox>(dialog, "scheduleDay7Chk")->setChecked(true);
        QVERIFY2(nextDue->text().endsWith(QStringLiteral("（每天 07:05、22:00）")), qPrintable(nextDue->text()));
        button(dialog, "okBtn")->click();
        QCOMPARE(dialog.resultSetting().autoBak.times, (QList<QTime>{QTime(7, 5), QTime(22, 0)}));
        QCOMPARE(dialog.resultSetting().autoBak.days, QList<int>());

        // Two refusals in a row, one cause each: first an hour that does not exist with the days
        // still chosen, then a valid time with no day left.
        times->setText(QStringLiteral("25:00"));
        button(dialog, "okBtn")->click();
        times->setText(QStringLiteral("08:00"));
        for (int d = 1; d <= 7; ++d)
            child<QCheckBox>(dialog, QStringLiteral("scheduleDay%1Chk").arg(d).toLatin1().constData())->setChecked(false);
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, (QStringList{QStringLiteral("定时备份的时间格式有误，应为 时:分，如 12:30"),
                                               QStringLiteral("定时备份至少要选择一天")}));
        // Without a time the schedule is off and the interval counts, even though no day is
        // checked at this point.
        times->clear();
        QCOMPARE(nextDue->text(), QStringLiteral("按时间间隔自动备份"));
    }

    void defaultModeStartsFromStoredDefaults()
    {
        // The changed defaults are written to main before the dialog exists, because
        // loadSetting(true) reads them from there when no task is set.
        TaskSetting d;
        d.autoBak.hour = 5;
        d.exclude.ext = QStringLiteral("bak");
        QVERIFY(execSql(QStringLiteral("update glo set txtVal = ? where name = 'setting'"), QStringLiteral("main"),
                        {settingToJson(d)}));
        QWDialogSetting dialog;
        TaskSetting own;
        dialog.loadSetting(true, own);
        // The defaults come back through the argument and not only through the form, so a caller
        // can see what the form started from.
        QCOMPARE(own, d);
        QCOMPARE(spin(dialog, "autoHourSpin")->value(), 5);
        // The sub-folder takes its name from the task's source folder, so without a task there is
        // nothing to offer.
        QVERIFY(child<QCheckBox>(dialog, "verMakeSubChk")->isHidden());
        QVERIFY(!table(dialog)->isEnabled());
        // The plain size of the form, against which the tests with a remote copy check that it
        // grows.
        QCOMPARE(dialog.size(), QSize(900, 700));
    }

    // One line says what the settings chosen leave out, what happens to files deleted from the source
    // and whether versions are kept, and follows each change.
    void summaryLineFollowsTheChoices()
    {
        QWDialogSetting dialog;
        TaskSetting own;
        dialog.loadSetting(true, own);
        QLabel *line = child<QLabel>(dialog, "settingSummaryLab");
        // The text for untouched defaults. The steps below change several fields at a time and
        // compare the whole line, so a part that did not follow would show.
        QCOMPARE(line->text(), QStringLiteral("不备份：隐藏文件、快捷方式（.lnk）；源中删除的文件：立即从副本删除；版本：关闭"));
        child<QCheckBox>(dialog, "exclHideChk")->setChecked(false);
        // Two spaces between the extensions still give two entries, "tmp、log", with no empty one
        // between them.
        child<QLineEdit>(dialog, "exclExtLine")->setText(QStringLiteral("tmp  log"));
        child<QRadioButton>(dialog, "reduRecycleRdo")->setChecked(true);
        QCOMPARE(line->text(),
                 QStringLiteral("不备份：扩展名为 tmp、log 的文件、快捷方式（.lnk）；源中删除的文件：从副本移到回收站；版本：关闭"));
        child<QCheckBox>(dialog, "exclLnkChk")->setChecked(false);
        child<QLineEdit>(dialog, "exclExtLine")->clear();
        child<QRadioButton>(dialog, "reduNotDelRdo")->setChecked(true);
        // Turning the group on adds the number of kept versions to the line, and it follows the
        // spin box from then on.
        child<QGroupBox>(dialog, "verMultiGrp")->setChecked(true);
        spin(dialog, "verNumSpin")->setValue(3);
        QCOMPARE(line->text(), QStringLiteral("不备份：无；源中删除的文件：保留在副本中；版本：保留 3 个"));
    }

    void autoIntervalClamp()
    {
        QWDialogSetting dialog;
        ModalScript script;
        TaskSetting own;
        dialog.loadSetting(true, own);
        // Hours and minutes are 0, so 10 seconds are the whole interval. The form corrects the
        // field to 15 and tells the user once.
        spin(dialog, "autoSecondSpin")->setValue(10);
        QCOMPARE(spin(dialog, "autoSecondSpin")->value(), 15);
        QCOMPARE(script.messages, QStringList(QStringLiteral("不能低于 15 秒")));

        // With an hour set the total is 3600 seconds, so 0 in the seconds field is allowed. The
        // limit applies to the sum, not to the field.
        spin(dialog, "autoHourSpin")->setValue(1);
        spin(dialog, "autoSecondSpin")->setValue(0);
        QCOMPARE(spin(dialog, "autoSecondSpin")->value(), 0);
        // Lowering the hour again brings the interval under 15 seconds.
        spin(dialog, "autoHourSpin")->setValue(0);
        QCOMPARE(spin(dialog, "autoSecondSpin")->value(), 15);
        // One message for each correction: the 10 typed at first, and the total that fell to 0
        // with the hour. The changes made while the hour was 1 added none.
        QCOMPARE(script.messages.size(), 2);
    }

    void intervalsClampedWhileLoading()
    {
        TaskSetting s;
        // An interval of 3 seconds, together with a version interval of 0 days, 0 hours and 0
        // minutes below. Both lie under their limits and are corrected during loadSetting, each
        // with its own message.
        s.autoBak = {0, 0, 3, false};
        s.version.day = 0;
        s.version.hour = 0;
        s.version.minute = 0;
        QWDialogSetting dialog;
        ModalScript script;
        dialog.loadSetting(false, s);
        QCOMPARE(script.messages, QStringList({QStringLiteral("不能低于 15 秒"), QStringLiteral("不能低于 5 分钟")}));
        QCOMPARE(spin(dialog, "autoSecondSpin")->value(), 15);
        QCOMPARE(spin(dialog, "verMinuteSpin")->value(), 5);

        // A whole day lifts the version interval over 5 minutes, so 0 minutes stay as set and the
        // count of messages does not change.
        spin(dialog, "verDaySpin")->setValue(1);
        spin(dialog, "verMinuteSpin")->setValue(0);
        QCOMPARE(spin(dialog, "verMinuteSpin")->value(), 0);
        QCOMPARE(script.messages.size(), 2);
    }

    // A stored template the list does not have falls back to the first entry, and OK then stores
    // that entry, so the unknown text does not survive.
    void nameTemplate_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("result");
        QTest::newRow("unknown") << QStringLiteral("yyyy") << 0 << QStringLiteral("mmdd-hhiiss");
        QTest::newRow("empty") << QString() << 0 << QStringLiteral("mmdd-hhiiss");
        QTest::newRow("third") << QStringLiteral("mmddhhiiss") << 2 << QStringLiteral("mmddhhiiss");
        // The capitals match no entry: if case were ignored, this would find the third entry,
        // index 2, instead of 0.
        QTest::newRow("case counts") << QStringLiteral("MMDDHHIISS") << 0 << QStringLiteral("mmdd-hhiiss");
    }
    void nameTemplate()
    {
        QFETCH(QString, stored);
        QFETCH(int, current);
        QFETCH(QString, result);
        TaskSetting s;
        s.version.nameTpl = stored;
        QWDialogSetting dialog;
        dialog.loadSetting(false, s);
        QCOMPARE(child<QComboBox>(dialog, "verNameTplCob")->currentIndex(), current);
        button(dialog, "okBtn")->click();
        QCOMPARE(dialog.resultSetting().version.nameTpl, result);
    }

    // An empty message marks input that is accepted.
    void extensionCheck_data()
    {
        QTest::addColumn<QString>("admit");
        QTest::addColumn<QString>("excl");
        QTest::addColumn<QString>("message");
        const QString admitBad = QStringLiteral("指定范围扩展名格式有误");
        const QString exclBad = QStringLiteral("排除范围扩展名格式有误");
        QTest::newRow("two by a space") << QStringLiteral("jpg png") << QStringLiteral("tmp") << QString();
        QTest::newRow("spaces around") << QStringLiteral("  jpg   7z ") << QString() << QString();
        QTest::newRow("only spaces") << QStringLiteral("   ") << QStringLiteral(" ") << QString();
        QTest::newRow("underscore and dash") << QStringLiteral("tar_gz a-b") << QString() << QString();
        QTest::newRow("leading dot") << QStringLiteral(".jpg") << QString() << admitBad;
        QTest::newRow("comma") << QStringLiteral("jpg,png") << QString() << admitBad;
        // The space is the separator and a tab is not, though the two look much alike in the
        // field.
        QTest::newRow("tab") << QStringLiteral("jpg\tpng") << QString() << admitBad;
        QTest::newRow("non-ascii letters") << QStringLiteral("图片") << QString() << admitBad;
        QTest::newRow("exclusion bad") << QStringLiteral("jpg") << QStringLiteral("*.tmp") << exclBad;
        // Both fields are wrong, but a single message is expected: the check stops at the first
        // fault and looks at the admitted list first.
        QTest::newRow("both bad, admitted first") << QStringLiteral("a.b") << QStringLiteral("c.d") << admitBad;
    }
    void extensionCheck()
    {
        QFETCH(QString, admit);
        QFETCH(QString, excl);
        QFETCH(QString, message);
        QWDialogSetting dialog;
        ModalScript script;
        TaskSetting own;
        dialog.loadSetting(true, own);
        // Both lists are checked whichever range group is on.
        child<QLineEdit>(dialog, "admitExtLine")->setText(admit);
        child<QLineEdit>(dialog, "exclExtLine")->setText(excl);
        button(dialog, "okBtn")->click();
        if (message.isEmpty()) {
            QCOMPARE(script.messages, QStringList());
            // enable is the sign that OK accepted the form: true here, false in the refused cases
            // below.
            QVERIFY(dialog.resultSetting().enable);
            // The text is kept as typed, surrounding and repeated spaces included, so "  jpg   7z
            // " comes back unchanged.
            QCOMPARE(dialog.resultSetting().admit.ext, admit);
            QCOMPARE(dialog.resultSetting().exclude.ext, excl);
        } else {
            QCOMPARE(script.messages, QStringList(message));
            QVERIFY(!dialog.resultSetting().enable);
        }
    }

    void rangeGroupsExcludeEachOther()
    {
        QWDialogSetting dialog;
        TaskSetting own;
        dialog.loadSetting(true, own);
        auto *admit = child<QGroupBox>(dialog, "admitRangeGrp");
        auto *excl = child<QGroupBox>(dialog, "exclRangeGrp");
        QVERIFY(!admit->isChecked() && excl->isChecked());
        // The space key toggles a checkable group box as a user would. Turning either group off
        // turns the other on, so after each key exactly one of them is checked.
        QTest::keyClick(admit, Qt::Key_Space);
        QVERIFY(admit->isChecked() && !excl->isChecked());
        QTest::keyClick(admit, Qt::Key_Space);
        QVERIFY(!admit->isChecked() && excl->isChecked());
        QTest::keyClick(excl, Qt::Key_Space);
        QVERIFY(admit->isChecked() && !excl->isChecked());
        button(dialog, "okBtn")->click();
        QVERIFY(dialog.resultSetting().admit.enable);
        QVERIFY(!dialog.resultSetting().exclude.enable);
    }

    void versionFolderOnOk()
    {
        const QString ver = folder(QStringLiteral("ver"));
        {
            // Multi-version off: the folder does not matter.
            TaskSetting s;
            // The folder does not exist, but with the group off it is not looked at and the
            // settings are accepted.
            s.version.enable = false;
            s.version.saveDir = tmp->filePath(QStringLiteral("missing"));
            QWDialogSetting dialog;
            ModalScript script;
            dialog.loadSetting(false, s);
            button(dialog, "okBtn")->click();
            QCOMPARE(script.messages, QStringList());
            QVERIFY(dialog.resultSetting().enable);
        }
        // An empty path, a path with nothing there and a path that is a file all get the same
        // message, so the check asks for an existing folder, not just for something at the path.
        for (const QString &dir : {QString(), tmp->filePath(QStringLiteral("missing")), file(QStringLiteral("f"))}) {
            TaskSetting s;
            s.version.enable = true;
            s.version.saveDir = dir;
            QWDialogSetting dialog;
            ModalScript script;
            dialog.loadSetting(false, s);
            button(dialog, "okBtn")->click();
            QCOMPARE(script.messages, QStringList(QStringLiteral("版本目录不存在，请重新选择")));
            QVERIFY(!dialog.resultSetting().enable);
        }
        TaskSetting s;
        s.version.enable = true;
        s.version.saveDir = ver;
        QWDialogSetting dialog;
        dialog.loadSetting(false, s);
        button(dialog, "okBtn")->click();
        QVERIFY(dialog.resultSetting().enable);
        QCOMPARE(dialog.resultSetting().version.saveDir, ver);
    }

    void chooseVersionFolder()
    {
        const QString source = folder(QStringLiteral("Work/photos"));
        const QString copy = folder(QStringLiteral("copy"));
        // The stored task supplies the source and copy folders that a version folder must not
        // overlap with.
        storeTask(source, copy);
        QWDialogSetting dialog;
        ModalScript script;
        TaskSetting own;
        dialog.loadSetting(true, own);
        auto *line = child<QLineEdit>(dialog, "verSaveDirLine");
        QVERIFY(line->isReadOnly());
        // The folder buttons work only while multi-version backup is on.
        QVERIFY(!button(dialog, "verSaveDirBtn")->isEnabled());
        child<QGroupBox>(dialog, "verMultiGrp")->setChecked(true);

        // Nested with a stored task's folders, in either direction and in any letter case, or through
        // a link that stands for such a folder.
        const QString linkIntoSource = tmp->filePath(QStringLiteral("toPhotos"));
        QVERIFY(QFile::link(folder(QStringLiteral("Work/photos/ver")), linkIntoSource));
        const QString linkAroundCopy = tmp->filePath(QStringLiteral("toAll"));
        // This link points to the temporary folder, which holds both the source and the copy. Its
        // own name tells nothing of that, so the check has to follow the link.
        QVERIFY(QFile::link(tmp->path(), linkAroundCopy));
        for (const QString &nested : {folder(QStringLiteral("work/photos/ver")), tmp->filePath(QStringLiteral("Work")),
                                      copy, folder(QStringLiteral("copy/v")), linkIntoSource, linkAroundCopy}) {
            script.pick(nested);
            button(dialog, "verSaveDirBtn")->click();
            // take() hands over the message of this round, so the loop compares one message per
            // choice.
            QCOMPARE(script.take(), QStringLiteral("版本目录不能与已有任务目录存在相互包含关系"));
            QCOMPARE(line->text(), QString());
        }
        // An empty pick plays a closed file dialog: no message, and the field keeps its value.
        script.pick(QStringList());
        button(dialog, "verSaveDirBtn")->click();
        QCOMPARE(line->text(), QString());

        // "copy2" begins with the name of the stored copy folder but is a sibling of it. It must
        // be accepted, which a plain comparison of text beginnings would not do.
        const QString ver = folder(QStringLiteral("copy2"));
        script.pick(ver);
        button(dialog, "verSaveDirBtn")->click();
        QCOMPARE(script.messages, QStringList());
        QCOMPARE(line->text(), ver);
    }

    // Under the version group: the space the stored task's versions take, added up off the window's
    // thread; nothing of the kind for the defaults.
    void versionSpaceLine()
    {
        const QString ver = folder(QStringLiteral("ver"));
        QVERIFY(QDir().mkpath(ver + QStringLiteral("/0101-000000")));
        QFile big(ver + QStringLiteral("/0101-000000/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write(QByteArray(2 * 1024 * 1024, 'x'));
        big.close();
        QVERIFY(QDir().mkpath(ver + QStringLiteral("/0102-000000")));
        // A hard link makes the second version's file the same data on disk as the first one's, so
        // the two names may add their 2 MiB once.
        QVERIFY(::link(QFile::encodeName(ver + QStringLiteral("/0101-000000/big.bin")).constData(),
                       QFile::encodeName(ver + QStringLiteral("/0102-000000/big.bin")).constData())
                == 0);
        // The rows carry task id 1, the id of the record that taskWithSource makes, which ties
        // these versions to the dialog's task.
        for (const QString &name : {QStringLiteral("0101-000000"), QStringLiteral("0102-000000")})
            QVERIFY(execSql(QStringLiteral("insert into ver(tid, name, time) values (1, ?, ?)"), QStringLiteral("main"),
                            {name, QString::number(name == QStringLiteral("0101-000000") ? 100 : 200)}));
        TaskSetting s;
        s.version.enable = true;
        s.version.saveDir = ver;

        QWDialogSetting dialog;
        dialog.setTask(taskWithSource(tmp->filePath(QStringLiteral("photos")), s));
        TaskSetting own;
        dialog.loadSetting(true, own);
        auto *space = child<QLabel>(dialog, "verSpaceLab");
        // The dialog is not shown in this test, so isVisible would be false for any widget.
        // isHidden tells whether the label itself was hidden.
        QVERIFY(!space->isHidden());
        // 2 MiB once, not twice, plus the folders.
        QTRY_VERIFY(space->text().startsWith(QStringLiteral("版本占用空间：2.0 MB（2 个版本")));

        // A second dialog without a task: the stored defaults have no versions whose space could
        // be counted.
        QWDialogSetting defaults;
        defaults.loadSetting(true, own);
        QVERIFY(child<QLabel>(defaults, "verSpaceLab")->isHidden());
    }

    // The line under the rules names the versions the next one would remove: by the count while
    // there are no rules by age, by the rules once they are on, as they change.
    void versionRemovalsLine()
    {
        const QString ver = folder(QStringLiteral("ver"));
        // Three versions one day apart at 0, 86400 and 172800 seconds, named 0101-000000 to
        // 0103-000000.
        for (int day = 1; day <= 3; ++day)
            QVERIFY(execSql(QStringLiteral("insert into ver(tid, name, time) values (1, ?, ?)"), QStringLiteral("main"),
                            {QStringLiteral("010%1-000000").arg(day), QString::number(86400 * (day - 1))}));
        TaskSetting s;
        s.version.enable = true;
        // Room for 5: the three versions and the next one make 4, so nothing has to go.
        s.version.num = 5;
        s.version.saveDir = ver;
        QWDialogSetting dialog;
        dialog.setTask(taskWithSource(tmp->filePath(QStringLiteral("photos")), s));
        TaskSetting own;
        dialog.loadSetting(true, own);
        auto *line = child<QLabel>(dialog, "verRemovalsLab");
        QCOMPARE(line->text(), QStringLiteral("下次创建版本时不会删除已有版本"));
        // With a limit of 3 the same 4 are one too many, and the oldest, 0101-000000, is named.
        spin(dialog, "verNumSpin")->setValue(3);
        QCOMPARE(line->text(), QStringLiteral("下次创建版本时将删除 1 个版本：0101-000000"));
        QVERIFY(!spin(dialog, "verKeepDaysSpin")->isEnabled());
        // The two ways of keeping versions exclude each other: the age fields are disabled while
        // the count applies, and the count is disabled once the box is checked.
        child<QCheckBox>(dialog, "verByAgeChk")->setChecked(true);
        QVERIFY(!spin(dialog, "verNumSpin")->isEnabled());
        // Versions of 1970: no rule reaches them once the next one is the newest.
        QCOMPARE(line->text(), QStringLiteral("下次创建版本时将删除 3 个版本：0103-000000、0102-000000、0101-000000"));
        button(dialog, "okBtn")->click();
        const TaskSetting::Version result = dialog.resultSetting().version;
        // The rules were not typed in. These are the numbers the age fields hold once the box is
        // checked, and OK stores them as they stand.
        QCOMPARE((QList<int>{result.keepHours, result.keepDays, result.keepWeeks, result.keepMonths}),
                 (QList<int>{24, 7, 4, 12}));
    }

    void versionSubFolder()
    {
        const QString ver = folder(QStringLiteral("ver"));
        TaskSetting s;
        s.version.enable = true;
        s.version.saveDir = ver;
        QWDialogSetting dialog;
        ModalScript script;
        // The sub-folder is named after the last part of the source path, so work/photos proposes
        // ver/photos.
        dialog.setTask(taskWithSource(tmp->filePath(QStringLiteral("work/photos")), s));
        TaskSetting own;
        dialog.loadSetting(true, own);
        auto *sub = child<QCheckBox>(dialog, "verMakeSubChk");
        auto *line = child<QLineEdit>(dialog, "verSaveDirLine");
        QVERIFY(!sub->isHidden());

        sub->click();
        QCOMPARE(line->text(), ver + QStringLiteral("/photos"));
        // Checking the box changes the path in the field and nothing on disk. The folder is made
        // on OK, so a user who unchecks the box or cancels leaves nothing behind.
        QVERIFY(!QFileInfo::exists(ver + QStringLiteral("/photos")));
        sub->click();
        QCOMPARE(line->text(), ver);
        sub->click();
        button(dialog, "okBtn")->click();
        QCOMPARE(script.messages, QStringList());
        QVERIFY(QFileInfo(ver + QStringLiteral("/photos")).isDir());
        QCOMPARE(dialog.resultSetting().version.saveDir, ver + QStringLiteral("/photos"));
        QVERIFY(dialog.resultSetting().enable);
    }

    void versionSubFolderRefused()
    {
        const QString ver = folder(QStringLiteral("ver"));
        TaskSetting s;
        s.version.enable = true;
        s.version.saveDir = ver;
        QWDialogSetting dialog;
        ModalScript script;
        dialog.setTask(taskWithSource(tmp->filePath(QStringLiteral("photos")), s));
        TaskSetting own;
        dialog.loadSetting(true, own);
        auto *sub = child<QCheckBox>(dialog, "verMakeSubChk");
        auto *line = child<QLineEdit>(dialog, "verSaveDirLine");

        // The sub-folder exists already.
        folder(QStringLiteral("ver/photos"));
        sub->click();
        // The refused click also takes the check mark back, so box and path in the field stay in
        // step.
        QVERIFY(!sub->isChecked());
        QCOMPARE(line->text(), ver);
        QCOMPARE(script.take(), QStringLiteral("由于存在同名文件夹，无法创建子文件夹"));
        // Clears the name again, as the next case needs the proposal to be accepted at first.
        QDir(ver + QStringLiteral("/photos")).removeRecursively();

        // Proposed, then something takes the name before OK: the folder cannot be made.
        sub->click();
        QCOMPARE(line->text(), ver + QStringLiteral("/photos"));
        // A plain file now holds the name the folder was to get, so creating the folder fails at
        // OK, after the earlier check had passed.
        file(QStringLiteral("ver/photos"));
        button(dialog, "okBtn")->click();
        QCOMPARE(script.take(), QStringLiteral("创建版本子目录失败"));
        // The form goes back to the base folder after the failure, which is why the second OK
        // below can succeed without further changes.
        QVERIFY(!sub->isChecked());
        QCOMPARE(line->text(), ver);
        QVERIFY(!dialog.resultSetting().enable);
        // Without the sub-folder the base folder is fine.
        button(dialog, "okBtn")->click();
        QVERIFY(dialog.resultSetting().enable);
        QCOMPARE(dialog.resultSetting().version.saveDir, ver);

        // A missing base folder gives the same refusal.
        QWDialogSetting second;
        // The folder the sub-folder would go into does not exist. The settings are reused from
        // above with this one path changed.
        s.version.saveDir = tmp->filePath(QStringLiteral("gone"));
        second.setTask(taskWithSource(tmp->filePath(QStringLiteral("photos")), s));
        second.loadSetting(true, own);
        child<QCheckBox>(second, "verMakeSubChk")->click();
        QVERIFY(!child<QCheckBox>(second, "verMakeSubChk")->isChecked());
        QCOMPARE(script.take(), QStringLiteral("由于存在同名文件夹，无法创建子文件夹"));
    }

    void excludedFolders()
    {
        const QString a = folder(QStringLiteral("src/a"));
        const QString f = file(QStringLiteral("src/b/f.txt"));
        QWDialogSetting dialog;
        ModalScript script;
        TaskSetting own;
        dialog.loadSetting(true, own);

        script.pick(a);
        button(dialog, "exclSelectDirBtn")->click();
        script.pick(f);
        button(dialog, "exclSelectFileBtn")->click();
        QCOMPARE(tablePaths(dialog), QStringList({a, f}));
        QCOMPARE(hint(dialog), QString());
        QVERIFY(table(dialog)->isEnabled());
        // Once there are rows the path column has a fixed width, while an empty table stretches
        // it, as deletingRows checks.
        QCOMPARE(table(dialog)->columnWidth(0), 650);

        const QString duplicate = QStringLiteral("已忽略重复、相互包含等不合规路径");
        // Inside a listed folder, the listed folder again, and a folder holding a listed file.
        for (const QString &dir : {folder(QStringLiteral("src/a/deeper")), a, tmp->filePath(QStringLiteral("src/b")),
                                   tmp->filePath(QStringLiteral("src"))}) {
            script.pick(dir);
            button(dialog, "exclSelectDirBtn")->click();
            QCOMPARE(hint(dialog), duplicate);
        }
        // The same file twice in one choice and again later, and a file inside a listed folder.
        const QString g = file(QStringLiteral("src/c/g.txt"));
        script.pick(g);
        button(dialog, "exclSelectFileBtn")->click();
        QCOMPARE(hint(dialog), QString());
        script.pick(g);
        button(dialog, "exclSelectFileBtn")->click();
        QCOMPARE(hint(dialog), duplicate);
        // This file lies in the excluded folder src/a and is covered by it already.
        script.pick({file(QStringLiteral("src/a/h.txt"))});
        button(dialog, "exclSelectFileBtn")->click();
        QCOMPARE(hint(dialog), duplicate);
        // A valid choice clears the hint.
        const QString other = folder(QStringLiteral("other"));
        script.pick(other);
        button(dialog, "exclSelectDirBtn")->click();
        QCOMPARE(hint(dialog), QString());
        // None of the refused choices left a row, and the accepted ones stand in the order they
        // were made.
        QCOMPARE(tablePaths(dialog), QStringList({a, f, g, other}));
        QCOMPARE(script.messages, QStringList());

        button(dialog, "okBtn")->click();
        // The kind comes from the button used: "dir" from the folder button, "file" from the file
        // button.
        const QList<ExclPath> expected{{QStringLiteral("dir"), a}, {QStringLiteral("file"), f},
                                       {QStringLiteral("file"), g}, {QStringLiteral("dir"), other}};
        QCOMPARE(dialog.resultSetting().exclPaths, expected);
    }

    void exclusionsOfAStoredTask()
    {
        const QString source = folder(QStringLiteral("Photos"));
        const QString in1 = file(QStringLiteral("Photos/1.jpg"));
        const QString out = file(QStringLiteral("elsewhere/2.jpg"));
        const QString in2 = file(QStringLiteral("Photos/sub/3.jpg"));
        QWDialogSetting dialog;
        ModalScript script;
        dialog.setTask(taskWithSource(source));
        TaskSetting own;
        dialog.loadSetting(true, own);

        // One choice with a file outside the source between two inside. The fitting ones are added
        // and the hint speaks of the other, so a bad entry does not void the whole choice.
        script.pick({in1, out, in2});
        button(dialog, "exclSelectFileBtn")->click();
        QCOMPARE(hint(dialog), QStringLiteral("只能选择任务目录下的文件"));
        QCOMPARE(tablePaths(dialog), QStringList({in1, in2}));

        script.pick(folder(QStringLiteral("elsewhere")));
        button(dialog, "exclSelectDirBtn")->click();
        QCOMPARE(hint(dialog), QStringLiteral("只能选择任务目录下的子目录"));
        // A sibling that merely shares the name's beginning lies outside.
        script.pick(folder(QStringLiteral("Photos2")));
        button(dialog, "exclSelectDirBtn")->click();
        QCOMPARE(hint(dialog), QStringLiteral("只能选择任务目录下的子目录"));
        QCOMPARE(tablePaths(dialog).size(), 2);
    }

    void deletingRows()
    {
        TaskSetting s;
        s.exclPaths = {{QStringLiteral("dir"), QStringLiteral("/p/0")},
                       {QStringLiteral("dir"), QStringLiteral("/p/1")},
                       {QStringLiteral("file"), QStringLiteral("/p/2")}};
        QWDialogSetting dialog;
        dialog.loadSetting(false, s);
        deleteRow(dialog, 0);
        QCOMPARE(tablePaths(dialog), QStringList({QStringLiteral("/p/1"), QStringLiteral("/p/2")}));
        // After the first deletion /p/2 has moved from row 2 to row 1. Its button was made for the
        // old position, so it must look up the row it is in now.
        deleteRow(dialog, 1);
        QCOMPARE(tablePaths(dialog), QStringList({QStringLiteral("/p/1")}));
        QVERIFY(table(dialog)->isEnabled());
        deleteRow(dialog, 0);
        QCOMPARE(table(dialog)->rowCount(), 0);
        // An empty table goes back to how the form starts: disabled, with the path column
        // stretched.
        QVERIFY(!table(dialog)->isEnabled());
        QCOMPARE(table(dialog)->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
        button(dialog, "okBtn")->click();
        QVERIFY(dialog.resultSetting().exclPaths.isEmpty());

        // A row kept after a deletion still removes itself, and a later row can be added behind it.
        QWDialogSetting second;
        ModalScript script;
        second.loadSetting(false, s);
        deleteRow(second, 1);
        const QString added = folder(QStringLiteral("x"));
        script.pick(added);
        button(second, "exclSelectDirBtn")->click();
        // After /p/1 is gone the rows are /p/0, /p/2 and the added folder, so row 1 is now /p/2.
        // Its deletion leaves the first and the new one.
        deleteRow(second, 1);
        QCOMPARE(tablePaths(second), QStringList({QStringLiteral("/p/0"), added}));
        button(second, "okBtn")->click();
        QCOMPARE(second.resultSetting().exclPaths.size(), 2);
        QCOMPARE(second.resultSetting().exclPaths.at(1).path, added);
    }

    // A task whose copy folder is on another machine shows its address (not to be changed here), its
    // key file to edit, and what the recycle bin choice does there; the rest of the form keeps its room.
    void remoteCopyFolderRow()
    {
        const QString address = QStringLiteral("sftp://me@nas:2222/srv/照片");
        TaskRecord task = remoteTask(folder(QStringLiteral("s")), address, QStringLiteral("/keys/id_nas"));
        // Stored as on, so that the result can show OK turning it off for a remote copy.
        task.setting.autoBak.whenMounted = true;
        task.setting.version.nameTpl = QStringLiteral("mmdd-hhiiss"); // what the form shows for none
        QWDialogSetting dialog;
        const TaskSetting own = showTask(dialog, task);
        QVERIFY(child<QGroupBox>(dialog, "remoteGrp")->isVisible());
        QLineEdit *shown = child<QLineEdit>(dialog, "remoteUrlLine");
        QCOMPARE(shown->text(), address);
        QVERIFY(shown->isReadOnly());
        QCOMPARE(child<QLineEdit>(dialog, "remoteKeyLine")->text(), QStringLiteral("/keys/id_nas"));
        QLabel *trash = child<QLabel>(dialog, "reduRemoteLab");
        QVERIFY(trash->isVisible());
        QCOMPARE(trash->text(), QStringLiteral("远程副本不能移到回收站，冗余项将保留"));
        // The recycle bin is still the chosen option, but the summary states what will happen on
        // the server: the files are kept.
        QVERIFY2(child<QLabel>(dialog, "settingSummaryLab")->text().contains(QStringLiteral("源中删除的文件：保留在副本中")),
                 qPrintable(child<QLabel>(dialog, "settingSummaryLab")->text()));
        // No drive of this machine holds it: no pass on the drive's return.
        QVERIFY(!child<QCheckBox>(dialog, "scheduleMountedChk")->isEnabled());
        // The additional row makes the window taller than its usual 700 instead of pressing the
        // other fields together; the table must keep at least 60 pixels.
        QVERIFY(dialog.height() > 700);
        QVERIFY2(table(dialog)->height() >= 60, qPrintable(QString::number(table(dialog)->height())));
        for (QWidget *w : dialog.findChildren<QWidget *>()) {
            // Each visible control's rectangle is mapped into the dialog's coordinates and has to
            // lie fully inside, so a control cut off at the edge fails with its name. Separate
            // windows are left out, as they have their own coordinates.
            if (w->isVisible() && w->isWindow() == false)
                QVERIFY2(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint()), w->size())),
                         qPrintable(w->objectName()));
        }

        // The key file emptied: the agent's keys; nothing else of the settings moves.
        child<QLineEdit>(dialog, "remoteKeyLine")->clear();
        button(dialog, "okBtn")->click();
        // Starting from the settings the form was loaded with, the changes are listed one by one,
        // so any further difference fails the comparison.
        TaskSetting expected = own;
        expected.remote.identity.clear();
        expected.autoBak.whenMounted = false;
        expected.enable = true;
        QCOMPARE(dialog.resultSetting(), expected);
        // The choice itself stays stored although it has no effect on the remote copy.
        QVERIFY(dialog.resultSetting().redundance.recycle);
    }

    // A local copy folder has no such row; a new task's remote copy gets the recycle bin's note alone.
    void remoteRowOnlyForARemoteCopy()
    {
        {
            QWDialogSetting dialog;
            dialog.setTask(taskWithSource(folder(QStringLiteral("s"))));
            TaskSetting own;
            dialog.loadSetting(true, own);
            // findChild is called directly because the row must be absent, and the child helper
            // would end the run over a missing widget.
            QVERIFY(!dialog.findChild<QGroupBox *>(QStringLiteral("remoteGrp")));
            QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("reduRemoteLab")));
            QCOMPARE(dialog.size(), QSize(900, 700));
        }
        {
            QWDialogSetting dialog;
            TaskSetting given;
            given.remote.identity = QStringLiteral("/keys/id");
            // A new task has no record yet, so the dialog is told that the copy is remote, and
            // before loadSetting builds the form from the given settings.
            dialog.setCopyRemote(true);
            dialog.loadSetting(false, given);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(!dialog.findChild<QGroupBox *>(QStringLiteral("remoteGrp")));
            QVERIFY(child<QLabel>(dialog, "reduRemoteLab")->isVisible());
            button(dialog, "okBtn")->click();
            // This form has no field for the key file, yet the value given must come through OK
            // unchanged.
            QCOMPARE(dialog.resultSetting().remote.identity, QStringLiteral("/keys/id"));
        }
    }

    // The versions of a copy on a server are kept on that server: the version folder is a path typed
    // there (no local picker, no 打开文件夹), stored as an address of the copy's server.
    void remoteVersionFolder_data()
    {
        QTest::addColumn<QString>("stored"); // the stored version folder
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result"); // the version folder stored, or empty when refused
        QTest::addColumn<QString>("message");
        const QString none;
        // Loopback addresses on a port nobody serves: the count of the versions' space may try them.
        const QString server = QStringLiteral("sftp://me@127.0.0.1:1");
        // The field shows the path on the server without the address in front. The slash typed at
        // the end is dropped when the address is put together again.
        QTest::newRow("on the copy's server") << server + "/srv/versions" << "/srv/versions" << "/srv/v2/"
                                              << server + "/srv/v2" << none;
        QTest::newRow("a folder here is no path there") << "/home/me/versions" << none << "/srv/versions"
                                                        << server + "/srv/versions" << none;
        // The host differs from the copy's, so its path would mean nothing there: the field starts
        // empty, and what is typed is stored under the copy's server.
        QTest::newRow("another server's") << "sftp://me@127.0.0.2:1/srv/versions" << none << "/srv/v" << server + "/srv/v"
                                          << none;
        QTest::newRow("none typed") << none << none << none << none
                                    << QStringLiteral("版本目录：远程路径须是以 / 开头的完整路径");
        QTest::newRow("relative") << none << none << "srv/v" << none
                                  << QStringLiteral("版本目录：远程路径须是以 / 开头的完整路径");
        QTest::newRow("up") << none << none << "/srv/../v" << none << QStringLiteral("版本目录：远程路径不能含有 . 或 .. 目录");
        // The copy is at /srv/照片 on the same server. This case lies inside it and the next one,
        // /srv, around it; both directions are refused with the same message.
        QTest::newRow("inside the copy") << none << none << "/srv/照片/v" << none
                                         << QStringLiteral("副本路径不能与版本目录相互包");
        QTest::newRow("holding the copy") << none << none << "/srv" << none << QStringLiteral("副本路径不能与版本目录相互包");
    }
    void remoteVersionFolder()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(QString, message);
        // Has to be the same address as in the data rows, because the expected results are built
        // from that one.
        const QString server = QStringLiteral("sftp://me@127.0.0.1:1");
        TaskRecord task = remoteTask(folder(QStringLiteral("s")), server + QStringLiteral("/srv/照片"), QString());
        task.setting.version.enable = true;
        task.setting.version.saveDir = stored;
        QWDialogSetting dialog;
        showTask(dialog, task);
        QLineEdit *line = child<QLineEdit>(dialog, "verSaveDirLine");
        QCOMPARE(line->text(), shown);
        QVERIFY(!line->isReadOnly());
        // isVisible is meaningful here since showTask has shown the dialog. A local picker could
        // not browse the server, so the path is typed.
        QVERIFY(!button(dialog, "verSaveDirBtn")->isVisible());
        QVERIFY(!button(dialog, "verOpenDirBtn")->isVisible());
        QVERIFY(!child<QCheckBox>(dialog, "verMakeSubChk")->isVisible());
        line->setText(typed);
        ModalScript script;
        button(dialog, "okBtn")->click();
        if (message.isEmpty()) {
            QCOMPARE(script.messages, QStringList());
            QCOMPARE(dialog.resultSetting().version.saveDir, result);
        } else {
            QCOMPARE(script.messages, QStringList(message));
            // A refusal keeps the dialog open with the typed path for correction, and the settings
            // are not taken over.
            QVERIFY(dialog.isVisible());
            QVERIFY(!dialog.resultSetting().enable);
        }
    }

    // 测试连接 of a stored task's copy folder uses the key file in the field as it stands.
    void testOfAStoredRemoteCopy()
    {
        START_SERVER_WITH_COPY_FOLDER(server);
        // The server's host key is made known in the test's own home folder, so the connection
        // does not stop at an unknown host.
        QVERIFY(server.trustIn(home.path()));
        const QString address = remote::sftpUrlText(server.url(QStringLiteral("copy")));
        QWDialogSetting dialog;
        showTask(dialog, remoteTask(folder(QStringLiteral("s")), address, server.identityFile()));
        ModalScript script;
        QPushButton *test = button(dialog, "remoteTestBtn");
        test->click();
        // The button is disabled while the attempt runs and comes back when it has ended, which
        // makes it the signal to wait for. The long limit leaves room for a slow server start.
        QTRY_VERIFY_WITH_TIMEOUT(test->isEnabled(), 60000);
        QCOMPARE(script.messages, QStringList(QStringLiteral("连接成功，远程文件夹可以使用：") + address));

        // The list keeps growing otherwise, and the second attempt is counted on its own.
        script.messages.clear();
        // The field is changed without pressing OK. The second attempt must use this key, which
        // the server does not accept, although the stored settings still name the right one.
        child<QLineEdit>(dialog, "remoteKeyLine")->setText(server.makeKey(QStringLiteral("stranger"), QString(), false));
        test->click();
        QTRY_VERIFY_WITH_TIMEOUT(test->isEnabled(), 60000);
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.messages.first().contains(QStringLiteral("密钥认证失败")), qPrintable(script.messages.first()));
    }

    // A stored address that does not read as one is shown as it is and tried nowhere.
    void malformedStoredAddress()
    {
        QWDialogSetting dialog;
        showTask(dialog, remoteTask(folder(QStringLiteral("s")), QStringLiteral("sftp://nas/../x"), QString()));
        ModalScript script;
        button(dialog, "remoteTestBtn")->click();
        // The message is there as soon as click() returns, so the address was refused before any
        // attempt to connect, and the button still has its resting text.
        QCOMPARE(script.messages, QStringList(QStringLiteral("远程文件夹的地址有误：sftp://nas/../x")));
        QCOMPARE(button(dialog, "remoteTestBtn")->text(), QStringLiteral("测试连接"));
    }

    void cancelKeepsTheGivenSettings()
    {
        TaskSetting stored;
        stored.autoBak.hour = 3;
        {
            // Stored task: the result is its settings with the flag cleared.
            QWDialogSetting dialog;
            dialog.setTask(taskWithSource(folder(QStringLiteral("s")), stored));
            TaskSetting own;
            dialog.loadSetting(true, own);
            spin(dialog, "autoHourSpin")->setValue(9);
            child<QRadioButton>(dialog, "contMd5Rdo")->click();
            // open() returns at once and makes the dialog modal, so closing it through the button
            // can be observed from here.
            dialog.open();
            button(dialog, "noBtn")->click();
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            // Cancel gives back the settings as they were before the changes, hour 3 and not 9,
            // and the cleared flag tells the caller that nothing was confirmed.
            QVERIFY(!dialog.resultSetting().enable);
            QCOMPARE(dialog.resultSetting().autoBak.hour, 3);
        }
        {
            // Defaults: a cancel after changes returns the unchanged defaults without the flag.
            QWDialogSetting dialog;
            TaskSetting own;
            dialog.loadSetting(true, own);
            child<QLineEdit>(dialog, "exclExtLine")->setText(QStringLiteral("log"));
            dialog.open();
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(!dialog.resultSetting().enable);
            QCOMPARE(dialog.resultSetting(), own);
        }
        {
            // New task with settings confirmed before: the given record comes back, flag included.
            TaskSetting given = stored;
            // A settings dialog confirmed earlier left the flag on. A later cancel must not take
            // it back, or the new task would lose the settings it already has.
            given.enable = true;
            QWDialogSetting dialog;
            dialog.loadSetting(false, given);
            spin(dialog, "autoHourSpin")->setValue(7);
            dialog.open();
            button(dialog, "noBtn")->click();
            QCOMPARE(dialog.resultSetting(), given);
        }
    }

    // OK closes the dialog with the result Rejected, just as cancelling does. A caller therefore
    // has to read resultSetting().enable and cannot rely on the dialog's result code.
    void okAlwaysEndsRejected()
    {
        QWDialogSetting dialog;
        TaskSetting own;
        dialog.loadSetting(true, own);
        dialog.open();
        button(dialog, "okBtn")->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.resultSetting().enable);
    }
};

// Generates main with the application object the widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestDialogSetting)
#include "tst_dialogsetting.moc"
