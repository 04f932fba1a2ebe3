// Every control of the dialogs and message boxes can be found by name through the accessibility
// interfaces, the ones the desktop's accessibility bus (AT-SPI) serves to a screen reader.
#include "support/WindowSupport.h"

#include "engine/PassResult.h"
#include "store/Database.h"
#include "store/TaskTable.h"
#include "store/TaskSetting.h"
#include "ui/MainWindow.h"
#include "ui/Message.h"
#include "ui/QWDialogClose.h"
#include "ui/QWDialogCreate.h"
#include "ui/QWDialogGlobal.h"
#include "ui/QWDialogSetting.h"
#include "ui/QWDialogShowRenew.h"

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QCheckBox>
#include <QTableWidget>
#include <QTest>
#include <memory>

// Runs accessibilityFaults over the dialogs, the main window and the message boxes, and compares
// chosen names with the exact text expected. makeDialog turns a data row's name into a filled
// dialog, so that controls which depend on content, such as the buttons in table rows, exist when
// the check runs. The database is opened once for the whole class, and a task inserted by one test
// is still there for the tests after it.
class TestAccessibleNames : public QObject
{
    Q_OBJECT

    static std::unique_ptr<QDialog> makeDialog(const QString &which)
    {
        if (which == QLatin1String("new task"))
            return std::make_unique<QWDialogCreate>();
        if (which == QLatin1String("new task, remote copy")) {
            auto d = std::make_unique<QWDialogCreate>();
            // Ticking the box brings up the remote fields; hidden ones would be passed over by the
            // visibility test in accessibilityFaults.
            d->findChild<QCheckBox *>(QStringLiteral("remoteChk"))->setChecked(true);
            return d;
        }
        if (which == QLatin1String("global settings"))
            return std::make_unique<QWDialogGlobal>();
        if (which == QLatin1String("close"))
            return std::make_unique<QWDialogClose>();
        if (which == QLatin1String("updated files")) {
            auto d = std::make_unique<QWDialogShowRenew>();
            PassResult r;
            r.count = 1;
            r.newFiles = QStringList{QStringLiteral("/src/a.txt")};
            // One row is enough to give the table content for the check.
            d->fillRows(r);
            return d;
        }
        // Reached for "task settings" and "settings, remote copy", and for a name that none of the
        // tests above knows.
        auto d = std::make_unique<QWDialogSetting>();
        if (which == QLatin1String("settings, remote copy")) {
            TaskRecord task;
            task.id = 1;
            task.targetPath = QStringLiteral("/src");
            // The sftp address is what makes this a task with a remote copy; remoteKeyLine is
            // looked up in this variant only.
            task.savePath = QStringLiteral("sftp://me@nas/backup");
            d->setTask(task);
        }
        TaskSetting s;
        s.version.enable = true;
        // exclusionRowButtons relies on these two entries and on their order: /src/tmp is row 0
        // and /src/a.log is row 1.
        s.exclPaths = {{QStringLiteral("dir"), QStringLiteral("/src/tmp")}, {QStringLiteral("file"), QStringLiteral("/src/a.log")}};
        d->loadSetting(false, s);
        return d;
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
        openDatabase(QStringLiteral("main"));
    }

    // Each dialog, and one of its inputs by the name a screen reader says for it.
    void dialogs_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::newRow("new task") << "new task" << "targetLine" << "源文件夹路径";
        QTest::newRow("new task, remote copy") << "new task, remote copy" << "remotePortSpin" << "端口";
        QTest::newRow("task settings") << "task settings" << "autoSecondSpin" << "自动备份时间间隔：秒";
        QTest::newRow("settings, remote copy") << "settings, remote copy" << "remoteKeyLine" << "密钥文件";
        QTest::newRow("global settings") << "global settings" << "makeShortcutBtn" << "创建桌面快捷方式";
        QTest::newRow("close") << "close" << "hideToTrayChk" << "总是最小化到托盘";
        QTest::newRow("updated files") << "updated files" << "tableWidget" << "本次更新的路径";
    }
    void dialogs()
    {
        QFETCH(QString, which);
        QFETCH(QString, input);
        QFETCH(QString, name);
        const std::unique_ptr<QDialog> dialog = makeDialog(which);
        dialog->show();
        // The check asks for controls as they stand on screen, so the dialog has to be shown
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        int checked = 0;
        const QStringList faults = accessibilityFaults(dialog.get(), &checked);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // An empty fault list would also come from a window in which no control was recognised;
        // this rules that out.
        QVERIFY(checked > 0);
        auto *w = dialog->findChild<QWidget *>(input);
        QVERIFY(w);
        QCOMPARE(QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name), name);
    }

    // The "删除" buttons of the exclusion rows say which exclusion they remove.
    void exclusionRowButtons()
    {
        const std::unique_ptr<QDialog> dialog = makeDialog(QStringLiteral("task settings"));
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QStringList names;
        // The button sits inside a container widget in column 2, hence the findChild on the cell
        // widget.
        for (int row = 0; row < table->rowCount(); ++row)
            names << QAccessible::queryAccessibleInterface(table->cellWidget(row, 2)->findChild<QPushButton *>())
                         ->text(QAccessible::Name);
        QCOMPARE(names, (QStringList{"删除排除项：/src/tmp", "删除排除项：/src/a.log"}));
        // After the first row goes, the button left names the row it now removes.
        table->cellWidget(0, 2)->findChild<QPushButton *>()->click();
        // Row 0 is looked up afresh, because the click removed the row and the cell widget fetched
        // before went with it.
        QCOMPARE(QAccessible::queryAccessibleInterface(table->cellWidget(0, 2)->findChild<QPushButton *>())
                     ->text(QAccessible::Name),
                 QStringLiteral("删除排除项：/src/a.log"));
    }

    // A row's controls say what they show, what they do and for which task: the count button says its
    // count, which a name of what it does alone would leave out.
    void rowControls()
    {
        TaskRecord task;
        task.targetPath = QStringLiteral("/src/photos");
        task.savePath = QStringLiteral("/copy/photos");
        task.note = QStringLiteral("照片");
        QVERIFY(insertTask(task));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // No other test in this class inserts a task, so the first one listed is the one inserted
        // above.
        const int id = w.taskList().first().id;
        PassResult r;
        // The count differs on purpose from the single path in newFiles: the button has to show
        // 208, not the length of the list.
        r.count = 208;
        r.newFiles = QStringList{QStringLiteral("/src/photos/a.jpg")};
        w.setUpdateCountCell(id, r);
        int checked = 0;
        const QStringList faults = accessibilityFaults(&w, &checked);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(checked > 0);
        auto *table = w.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QPushButton *count = nullptr;
        // The button is found by its shown text, so a change of that text fails at the QVERIFY
        // below and not as a null access.
        for (QPushButton *b : table->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("208 查看"))
                count = b;
        }
        QVERIFY(count);
        QCOMPARE(QAccessible::queryAccessibleInterface(count)->text(QAccessible::Name),
                 QStringLiteral("208 项更新，查看：照片"));
        // The check itself: a name that drops the count is a fault.
        count->setAccessibleName(QStringLiteral("查看本次更新：照片"));
        // The list was empty before the renaming, so the one fault is its doing: saysWhatItShows
        // looks for "208" in the new name and fails at the first word.
        QCOMPARE(accessibilityFaults(&w).size(), 1);
    }

    void messageBoxes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("question") << "question";
        QTest::newRow("information") << "information";
    }
    void messageBoxes()
    {
        QFETCH(QString, kind);
        // Starts out as a fault, so the test fails if the action below never runs; a run replaces
        // the list with the real result.
        QStringList faults{QStringLiteral("no message box came up")};
        int checked = 0;
        // Armed before showMessage, which holds this function until the box is answered. The
        // action uses faults and checked by reference, so it has to run within that call.
        onNextModal([&](QWidget *w) {
            faults = accessibilityFaults(w, &checked);
            // Pressing a button closes the box and lets showMessage return; without it the test
            // would hang there.
            qobject_cast<QMessageBox *>(w)->buttons().first()->click();
        });
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("正文"), kind);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(checked > 0);
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessiblenames.moc"
