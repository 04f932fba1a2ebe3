// The global settings dialog against a real data/main.db, a private autostart folder and desktop.
#include "support/WindowSupport.h"

#include "store/Sql.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/DesktopLink.h"
#include "store/Database.h"
#include "store/GlobalTable.h"
#include "ui/QWDialogGlobal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTest>

// Drives the settings dialog through child widgets found by object name, then checks what changed
// in the glo table, the autostart entry and the desktop folder. init() rebuilds the application
// folder, the open main database and both folders before each test, so the tests do not depend on
// their order. Several tests open one dialog in an inner scope, change a control, and build a
// second dialog to see the stored state read back.
class TestDialogGlobal : public QObject
{
    Q_OBJECT

private:
    static QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }
    // Derived from the entry file's own path, so clearing or blocking this folder hits the place
    // the entry is written to.
    static QString autostartFolder() { return QFileInfo(autostartEntryFile()).absolutePath(); }

    static QVariantMap hideToTrayRow()
    {
        // The map is empty when the row does not exist; missingHideToTrayRow() relies on that.
        return queryOne(QStringLiteral("select * from glo where name = 'hideToTray'"), QStringLiteral("main"));
    }

    // Clicks the control (as the user does) and returns the text of the message box it brings up.
    static QString clickForMessage(QAbstractButton *control)
    {
        QString seen;
        // The answer is arranged before the click because a modal box would hold click() until it
        // is closed. The text arrives through the pointer, so seen is read only after click()
        // returns.
        answerNextMessage(QStringLiteral("确定"), &seen);
        control->click();
        return seen;
    }

    // A regular file standing where a folder must go.
    static void blockFolder(const QString &folder)
    {
        QDir(folder).removeRecursively();
        // The parent may not exist yet, and opening a file for writing does not create folders.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        // init() deletes both folders recursively, so they must lie under the home directory in
        // force after initTestEnvironment(). A failure here keeps the tests from running. The
        // added slash stops a sibling such as /home/ab from passing as inside /home/a.
        QVERIFY(autostartEntryFile().startsWith(QDir::homePath() + QLatin1Char('/')));
        QVERIFY(desktop().startsWith(QDir::homePath() + QLatin1Char('/')));
    }

    void init()
    {
        freshAppFolder();
        QVERIFY(openDatabase(QStringLiteral("main")).isOpen());
        // A test that stops early can leave the regular file from blockFolder() here, which
        // removeRecursively() would not delete; a real folder is left to the next line. Whichever
        // call does not apply does nothing, so the results are not checked. Only the desktop is
        // made again; autostart tests begin without their folder.
        QFile::remove(autostartFolder());
        QDir(autostartFolder()).removeRecursively();
        QFile::remove(desktop());
        QDir(desktop()).removeRecursively();
        QVERIFY(QDir().mkpath(desktop()));
    }

    void frame()
    {
        QWDialogGlobal dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("软件全局设置"));
        // 100 pixels taller than before, for the automatic-pass choices and the notice of days without a success.
        QCOMPARE(dialog.minimumSize(), QSize(400, 400));
        // Equal minimum and maximum sizes keep the user from resizing the dialog.
        QCOMPARE(dialog.maximumSize(), QSize(400, 400));
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        // The mask joins the flags, so a single one of these buttons being present fails the
        // check.
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)));
        auto *closeBtn = dialog.findChild<QPushButton *>(QStringLiteral("closeBtn"));
        QCOMPARE(dialog.focusWidget(), closeBtn);
        dialog.show();
        closeBtn->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void hideToTrayActsAtOnce()
    {
        {
            QWDialogGlobal dialog;
            auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("hideToTrayChk"));
            QVERIFY(!box->isChecked());
            box->click();
            // Read while the dialog is still open, which shows that the click stores the value and
            // not the closing.
            QCOMPARE(hideToTrayRow().value(QStringLiteral("intVal")).toInt(), 1);
        }
        {
            QWDialogGlobal dialog;
            auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("hideToTrayChk"));
            QVERIFY(box->isChecked());
            box->click();
            QCOMPARE(hideToTrayRow().value(QStringLiteral("intVal")).toInt(), 0);
        }
        QWDialogGlobal dialog;
        QVERIFY(!dialog.findChild<QCheckBox *>(QStringLiteral("hideToTrayChk"))->isChecked());
    }

    // Low priority is on and the battery skip off while their rows are missing; a click stores the
    // choice at once (the row made by the first store) and the next dialog shows it.
    void automaticPassChoices_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("missing");
        // The last column is what the box shows while its row is missing.
        QTest::newRow("low priority") << "lowPriorityChk" << "lowPriority" << true;
        QTest::newRow("skip on battery") << "skipOnBatteryChk" << "skipOnBattery" << false;
    }
    void automaticPassChoices()
    {
        QFETCH(QString, box);
        QFETCH(QString, row);
        QFETCH(bool, missing);
        QVERIFY(execSql(QStringLiteral("delete from glo where name = ?"), QStringLiteral("main"), {row}));
        // Each round checks the state left by the one before, then flips it. For low priority the
        // boxes open as true, false, true and the clicks store false, true, false; the first round
        // also covers the missing row.
        for (const bool shown : {missing, !missing, missing}) {
            QWDialogGlobal dialog;
            auto *check = dialog.findChild<QCheckBox *>(box);
            QCOMPARE(check->isChecked(), shown);
            check->click();
            QCOMPARE(queryOne(QStringLiteral("select intVal from glo where name = ?"), QStringLiteral("main"), {row})
                         .value(QStringLiteral("intVal")).toBool(), !shown);
        }
        // Three flips end on the opposite of the starting state: false for low priority, true for
        // the battery skip. The getters must agree with the row.
        QCOMPARE(row == QLatin1String("lowPriority") ? lowPriorityChosen() : skipOnBatteryChosen(), !missing);
    }

    // The days without a success before a notice: 7 at first, stored as chosen, 0 for never.
    void noSuccessDaysActAtOnce()
    {
        {
            QWDialogGlobal dialog;
            auto *spin = dialog.findChild<QSpinBox *>(QStringLiteral("noSuccessDaysSpin"));
            QCOMPARE(spin->value(), 7);
            spin->setValue(0);
            QCOMPARE(spin->text(), QStringLiteral("不提醒"));
        }
        // Read after the first dialog is gone; the check for 3 below reads while its dialog is
        // still open.
        QCOMPARE(noSuccessNoticeDays(QStringLiteral("main")), 0);
        QWDialogGlobal dialog;
        dialog.findChild<QSpinBox *>(QStringLiteral("noSuccessDaysSpin"))->setValue(3);
        QCOMPARE(noSuccessNoticeDays(QStringLiteral("main")), 3);
    }

    void missingHideToTrayRow()
    {
        QVERIFY(execSql(QStringLiteral("delete from glo where name = 'hideToTray'"), QStringLiteral("main")));
        QWDialogGlobal dialog;
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("hideToTrayChk"));
        QVERIFY(!box->isChecked());
        box->click();
        // Unlike the automatic-pass choices, a click here does not create the missing row.
        QVERIFY(hideToTrayRow().isEmpty());
    }

    void autoStartTickAndUntick()
    {
        {
            QWDialogGlobal dialog;
            auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("autoStartChk"));
            QVERIFY(!box->isChecked());
            QCOMPARE(clickForMessage(box), QStringLiteral("设置开机启动成功"));
            QVERIFY(box->isChecked());
            QCOMPARE(autostartPath(), QCoreApplication::applicationFilePath());
        }
        QWDialogGlobal dialog;
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("autoStartChk"));
        QVERIFY(box->isChecked());
        QCOMPARE(clickForMessage(box), QStringLiteral("设置成功"));
        QVERIFY(!QFileInfo::exists(autostartEntryFile()));

        // Unticking when the entry is already gone is a success too.
        box->setChecked(true);
        // setChecked() does not emit clicked(), so the box is ticked again with no entry on disk,
        // and this click unticks it with nothing to remove.
        QCOMPARE(clickForMessage(box), QStringLiteral("设置成功"));
        QVERIFY(!box->isChecked());
    }

    void movedExecutableOpensUnticked()
    {
        {
            // Declared before the dialog, so it outlives it. The old executable exists while the
            // first dialog opens and is deleted at the end of the scope, leaving an entry that
            // points to a missing file.
            QTemporaryDir oldInstall;
            const QString oldExe = writeFile(oldInstall.filePath(QStringLiteral("qinglange-backup")), "x");
            setAutostartPath(oldExe);
            QWDialogGlobal dialog;
            QVERIFY(dialog.findChild<QCheckBox *>(QStringLiteral("autoStartChk"))->isChecked());
        }
        QWDialogGlobal dialog;
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("autoStartChk"));
        QVERIFY(!box->isChecked());
        QCOMPARE(clickForMessage(box), QStringLiteral("设置开机启动成功"));
        // The click replaces the stale path with that of the running program.
        QCOMPARE(autostartPath(), QCoreApplication::applicationFilePath());
    }

    void autoStartWriteFails()
    {
        blockFolder(autostartFolder());
        QWDialogGlobal dialog;
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("autoStartChk"));
        QCOMPARE(clickForMessage(box), QStringLiteral("设置开机启动失败"));
        QVERIFY(box->isChecked());
        // Succeeds only if the blocking file is still there, so it also shows that the failed
        // attempt did not replace it.
        QVERIFY(QFile::remove(autostartFolder()));
    }

    void shortcutTwice()
    {
        QWDialogGlobal dialog;
        auto *button = dialog.findChild<QPushButton *>(QStringLiteral("makeShortcutBtn"));
        QCOMPARE(clickForMessage(button), QStringLiteral("创建桌面快捷方式成功"));
        QCOMPARE(clickForMessage(button), QStringLiteral("创建桌面快捷方式成功"));
        // Hidden and system entries are listed too, so a leftover temporary file or a second link
        // would fail the comparison.
        QCOMPARE(QDir(desktop()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("qinglange-backup.desktop")});
        QCOMPARE(desktopLinkPath(), desktop() + QStringLiteral("/qinglange-backup.desktop"));
    }

    void shortcutOnUnwritableDesktop()
    {
        blockFolder(desktop());
        QWDialogGlobal dialog;
        auto *button = dialog.findChild<QPushButton *>(QStringLiteral("makeShortcutBtn"));
        QCOMPARE(clickForMessage(button), QStringLiteral("创建桌面快捷方式失败"));
        QVERIFY(QFile::remove(desktop()));
    }
};

// The macro supplies main() with the QApplication that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDialogGlobal)
#include "tst_dialogglobal.moc"
