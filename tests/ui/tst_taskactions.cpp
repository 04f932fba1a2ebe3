// Creating, deleting and editing tasks through the main window, against real database files.
#include "support/WindowSupport.h"
#include "ModalScript.h"

#include "store/Sql.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/GlobalTable.h"
#include "store/TaskSetting.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QAccessible>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

// Most checks compare places that have to agree after an action: the task list held by MainWindow,
// the table on screen, the task rows in the main database and the bak_ file of the task.
// ModalScript answers the dialogs, menus and messages that come up on the way, so its steps are
// queued before the action that opens them.
class TestTaskActions : public QObject
{
    Q_OBJECT

private:
    // Made anew by init and deleted by cleanup, so it is valid only while a test runs. folder and
    // record depend on it.
    QTemporaryDir *tmp = nullptr;

    // mkpath also succeeds when the folder is already there, so asking twice for a name gives the
    // same path and no error.
    QString folder(const QString &name)
    {
        const QString path = tmp->filePath(name);
        QDir().mkpath(path);
        return path;
    }

    static QTableWidget *table(MainWindow &w) { return w.findChild<QTableWidget *>(QStringLiteral("tableWidget")); }
    static QHeaderView *header(MainWindow &w) { return table(w)->horizontalHeader(); }
    static QAction *action(MainWindow &w, const char *name) { return w.findChild<QAction *>(QLatin1String(name)); }

    // The cell holds a container widget, so the button is looked up among its children by the text
    // shown. A missing button ends the whole run through qFatal, which spares callers a null
    // check.
    static QPushButton *rowButton(MainWindow &w, int row, int column, const QString &text)
    {
        const QList<QPushButton *> buttons = table(w)->cellWidget(row, column)->findChildren<QPushButton *>();
        for (QPushButton *b : buttons) {
            if (b->text() == text)
                return b;
        }
        qFatal("no button");
    }
    static QPushButton *deleteButton(MainWindow &w, int row) { return rowButton(w, row, 6, QStringLiteral("删除任务")); }
    static QPushButton *settingButton(MainWindow &w, int row) { return rowButton(w, row, 7, QStringLiteral("设置")); }

    // The user creates a task through the new-task dialog and its folder choosers.
    static void createThroughDialog(ModalScript &script, MainWindow &w, const QString &source, const QString &copy,
                                    const QString &note)
    {
        // The picks are used up in the order they are queued: the click on targetBtn takes source,
        // the click on saveBtn takes copy. Swapping these two lines would swap the folders of the
        // task.
        script.pick(source);
        script.pick(copy);
        script.onDialog([note](QDialog *d) {
            d->findChild<QPushButton *>(QStringLiteral("targetBtn"))->click();
            d->findChild<QPushButton *>(QStringLiteral("saveBtn"))->click();
            d->findChild<QLineEdit *>(QStringLiteral("noteLine"))->setText(note);
            d->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        });
        // Comes back only after the dialog is closed, so everything it needs must be queued by
        // now.
        action(w, "actCreate")->trigger();
        // An idle script has no step left over, which shows that the dialog and both choosers
        // really came up. A failure here leaves only this helper; the calling test goes on.
        QVERIFY(script.idle());
    }

    // Builds a task whose two folders exist on disk, name and name-copy, for tests that skip the
    // dialog. The setting is left as TaskRecord makes it. Without a note argument the note is a
    // null QString, which storeGuardsAndFreshDatabase relies on.
    TaskRecord record(const QString &name, const QString &note = QString())
    {
        TaskRecord r;
        r.targetPath = folder(name);
        r.savePath = folder(name + QStringLiteral("-copy"));
        r.note = note;
        r.enable = true;
        return r;
    }

    // Ordered by id, so the oldest task comes first, while taskList has the newest first. With two
    // tasks, taskRows().at(1) and taskList().at(0) are the same task.
    static QList<QVariantMap> taskRows()
    {
        return queryAll(QStringLiteral("select * from task order by id"), QStringLiteral("main"));
    }
    // A relative path, so it holds only while the working folder is the one with the data folder
    // in it. The id in the name ties the file to its task.
    static QString dbFile(int id) { return QStringLiteral("data/bak_%1.db").arg(id); }

    // The statement that made the snapshot table of a task database (as SQLite keeps it, with its
    // leading keywords in capitals), and the number of its rows.
    static QPair<QString, int> snapshotTable(int id)
    {
        // A connection name of its own keeps this look into the file apart from other connections.
        // It is closed before returning, so the name can be used again and the file is not held
        // open.
        const QString connection = QStringLiteral("probe");
        openDatabase(QStringLiteral("bak_%1").arg(id), connection);
        // "CREATE TABLE" is 12 characters long; replacing them with small letters makes the text
        // comparable with snapshotTableStatement().
        const QString sql = queryOne(QStringLiteral("select sql from sqlite_master where name = 'main'"), connection)
                                .value(QStringLiteral("sql"))
                                .toString()
                                .replace(0, 12, QStringLiteral("create table"));
        const int rows = queryOne(QStringLiteral("select count(*) as n from main"), connection)
                             .value(QStringLiteral("n"))
                             .toInt();
        closeDatabase(connection);
        return {sql, rows};
    }

    // True is the layout of a table without tasks. As soon as a task is stored, column 1 becomes
    // Interactive and this turns false.
    static bool allStretch(MainWindow &w)
    {
        for (int c = 0; c < header(w)->count(); ++c) {
            if (header(w)->sectionResizeMode(c) != QHeaderView::Stretch)
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() { initTestEnvironment(); }

    void init()
    {
        // Has to run before a test makes its MainWindow, which reads the stored tasks when it is
        // made.
        freshAppFolder();
        tmp = new QTemporaryDir;
        QVERIFY(tmp->isValid());
    }
    void cleanup()
    {
        // Deleting the object also removes the folder with all that the test put into it.
        delete tmp;
        tmp = nullptr;
    }

    void createFirstAndSecondTask()
    {
        // An apostrophe would end a quoted text early if values were pasted into SQL statements,
        // so the folder, the copy and the note of the second task all carry one.
        const QString apostrophe = folder(QStringLiteral("Tom's photos"));
        {
            // This window lives in an inner block, so it is gone before the second window is made
            // and that one can get the tasks only from the database.
            MainWindow w;
            ModalScript script;
            QVERIFY(allStretch(w));
            QCOMPARE(table(w)->rowCount(), 0);

            createThroughDialog(script, w, folder(QStringLiteral("src")), folder(QStringLiteral("bak")),
                                QStringLiteral("first"));
            QCOMPARE(script.messages, QStringList());
            QCOMPARE(w.taskList().size(), 1);
            const int first = w.taskList().at(0).id;
            QCOMPARE(first, 1);
            QCOMPARE(table(w)->rowCount(), 1);
            QCOMPARE(header(w)->sectionResizeMode(1), QHeaderView::Interactive);
            QCOMPARE(header(w)->sectionSize(1), 110);
            QCOMPARE(table(w)->currentRow(), 0);
            QVERIFY(QFileInfo(dbFile(1)).isFile());
            // The snapshot table is made together with the task but stays empty, as no backup has
            // run yet.
            QCOMPARE(snapshotTable(1), qMakePair(snapshotTableStatement(), 0));
            openDatabase(QStringLiteral("bak_1"), QStringLiteral("columns"));
            QStringList columns;
            for (const QVariantMap &c : queryAll(QStringLiteral("pragma table_info(main)"), QStringLiteral("columns")))
                columns << c.value(QStringLiteral("name")).toString();
            closeDatabase(QStringLiteral("columns"));
            QCOMPARE(columns, QStringList({"id", "path", "type", "createTime", "editTime", "fileSize", "md5"}));

            createThroughDialog(script, w, apostrophe, folder(QStringLiteral("it's bak")),
                                QStringLiteral("it's the second"));
            QCOMPARE(script.messages, QStringList());
            QCOMPARE(w.taskList().size(), 2);
            // The newest task goes to the top: id 2 is now at index 0 and id 1 has moved down to
            // index 1. The table follows the same order.
            QCOMPARE(w.taskList().at(0).id, 2);
            QCOMPARE(w.taskList().at(1).id, 1);
            QCOMPARE(table(w)->item(0, 8)->text(), QStringLiteral("it's the second"));
            QCOMPARE(table(w)->item(1, 8)->text(), QStringLiteral("first"));
            QCOMPARE(snapshotTable(2).second, 0);

            // The stored settings are the defaults, and the row of the database matches the record.
            const QList<QVariantMap> rows = taskRows();
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows.at(1).value(QStringLiteral("targetPath")).toString(), apostrophe);
            QCOMPARE(rows.at(1).value(QStringLiteral("setting")).toString(), settingToJson(defaultSetting()));
        }
        // Read back by a new window.
        MainWindow again;
        QCOMPARE(again.taskList().size(), 2);
        QCOMPARE(again.taskList().at(0).targetPath, apostrophe);
        QCOMPARE(again.taskList().at(0).note, QStringLiteral("it's the second"));
        QCOMPARE(again.taskList().at(0).savePath, tmp->filePath(QStringLiteral("it's bak")));
    }

    void cancelledDialogStoresNothing()
    {
        MainWindow w;
        ModalScript script;
        // noBtn is the cancel button of the dialog. Neither the database nor the list in memory
        // may hold a trace of the task afterwards.
        script.onDialog([](QDialog *d) { d->findChild<QPushButton *>(QStringLiteral("noBtn"))->click(); });
        action(w, "actCreate")->trigger();
        QVERIFY(script.idle());
        QVERIFY(taskRows().isEmpty());
        QVERIFY(w.taskList().isEmpty());
    }

    void storeGuardsAndFreshDatabase()
    {
        // A file left under id 1 by an earlier installation, with a snapshot row and a side file.
        {
            // The first task stored in a new database gets id 1, so this leftover sits exactly
            // where its file will go. Without a clean start the new task would inherit the row
            // 'x'.
            openDatabase(QStringLiteral("bak_1"), QStringLiteral("old"));
            QVERIFY(execSql(snapshotTableStatement(), QStringLiteral("old")));
            QVERIFY(execSql(QStringLiteral("insert into main(path) values ('x')"), QStringLiteral("old")));
            closeDatabase(QStringLiteral("old"));
            // SQLite keeps its rollback journal under this name. One left from an older file could
            // be taken for the journal of the new database, so it has to go as well. It is written
            // after the connection is closed, so that closing cannot touch it.
            writeFile(dbFile(1) + QStringLiteral("-journal"), "stale");
        }
        MainWindow w;
        const TaskRecord r = record(QStringLiteral("a"));
        // Calls the storing step directly, without the dialog, so what is tested here does not
        // depend on checks made by the form.
        w.storeNewTask(r);
        QCOMPARE(snapshotTable(1), qMakePair(snapshotTableStatement(), 0));
        QVERIFY(!QFileInfo::exists(dbFile(1) + QStringLiteral("-journal")));

        // The same pair of folders again stores nothing.
        w.storeNewTask(r);
        QCOMPARE(taskRows().size(), 1);
        QCOMPARE(w.taskList().size(), 1);
        // A refused task must not leave a database file behind under the next id.
        QVERIFY(!QFileInfo::exists(dbFile(2)));

        // An empty note is stored as the empty text.
        QCOMPARE(queryOne(QStringLiteral("select typeof(note) as t from task"), QStringLiteral("main"))
                     .value(QStringLiteral("t"))
                     .toString(),
                 QStringLiteral("text"));
    }

    void deleteAsksAboutTheShownRowNumber()
    {
        MainWindow w;
        for (const char *name : {"t1", "t2", "t3", "t4"})
            w.storeNewTask(record(QLatin1String(name)));
        // With four tasks stored and the newest on top, index 3 is t1 and index 0 is t4. They are
        // the last and the first row, so both ends of the table get tested.
        const int oldest = w.taskList().at(3).id;
        const int other = w.taskList().at(0).id;
        // Both tasks get a version row, so the count later shows that deleting one task removes
        // its own versions and leaves those of the other.
        for (int tid : {oldest, other})
            QVERIFY(execSql(QStringLiteral("insert into ver(tid, name, time) values (?, 'v', 1)"),
                            QStringLiteral("main"), {tid}));

        ModalScript script;
        // questionAnswer has not been set yet, and the checks below expect that nothing is
        // deleted. Row index 3 appears as 4 in the question, because the user counts from 1.
        deleteButton(w, 3)->click();
        QCOMPARE(script.take(), QStringLiteral("您将要删除行号为 4 的备份任务，是否继续？"));
        // take has removed the question from the list, so an empty list means that no second
        // message followed the refusal.
        QCOMPARE(script.messages, QStringList());
        QCOMPARE(taskRows().size(), 4);
        QCOMPARE(table(w)->rowCount(), 4);
        QVERIFY(QFileInfo(dbFile(oldest)).isFile());

        script.questionAnswer = QStringLiteral("是");
        deleteButton(w, 3)->click();
        QCOMPARE(script.messages, QStringList({QStringLiteral("您将要删除行号为 4 的备份任务，是否继续？"),
                                              QStringLiteral("已为您删除任务任务，请手动删除任务文件")}));
        QCOMPARE(table(w)->rowCount(), 3);
        // rowOfTask gives -1 for a task that has no row any more.
        QCOMPARE(w.rowOfTask(oldest), -1);
        QCOMPARE(taskRows().size(), 3);
        QVERIFY(!QFileInfo::exists(dbFile(oldest)));
        QVERIFY(QFileInfo(dbFile(other)).isFile());
        const QList<QVariantMap> vers = queryAll(QStringLiteral("select * from ver"), QStringLiteral("main"));
        QCOMPARE(vers.size(), 1);
        QCOMPARE(vers.at(0).value(QStringLiteral("tid")).toInt(), other);
        QCOMPARE(header(w)->sectionResizeMode(1), QHeaderView::Interactive);

        // The buttons of the remaining rows still belong to their own tasks.
        script.messages.clear();
        // The answer is still 是, so this click deletes too. The row must belong to t4 although the
        // number of rows has changed since its button was made.
        deleteButton(w, 0)->click();
        QCOMPARE(script.take(), QStringLiteral("您将要删除行号为 1 的备份任务，是否继续？"));
        QCOMPARE(w.rowOfTask(other), -1);
        QCOMPARE(w.taskList().size(), 2);
    }

    void deleteTheOnlyTask()
    {
        MainWindow w;
        const TaskRecord r = record(QStringLiteral("only"));
        // A file in the copy folder stands for the user's backup, which deleting the task must
        // leave alone.
        writeFile(r.savePath + QStringLiteral("/kept.txt"), "x");
        w.storeNewTask(r);
        const int id = w.taskList().at(0).id;
        // Side files the driver may keep beside the database.
        writeFile(dbFile(id) + QStringLiteral("-wal"), "w");
        writeFile(dbFile(id) + QStringLiteral("-shm"), "s");

        ModalScript script;
        script.questionAnswer = QStringLiteral("是");
        deleteButton(w, 0)->click();
        // Two messages: the question and the closing notice.
        QCOMPARE(script.messages.size(), 2);
        QCOMPARE(table(w)->rowCount(), 0);
        QVERIFY(w.taskList().isEmpty());
        // Without tasks the table goes back to the evenly stretched columns it has at the start.
        QVERIFY(allStretch(w));
        QVERIFY(taskRows().isEmpty());
        // The pattern covers the database and also its -wal and -shm side files, since their names
        // begin with the same bak_ prefix.
        const QStringList left = QDir(QStringLiteral("data")).entryList({QStringLiteral("bak_*")}, QDir::Files);
        QCOMPARE(left, QStringList());
        QVERIFY(QFileInfo(r.savePath + QStringLiteral("/kept.txt")).isFile());
    }

    void deleteRightAfterAManualStart()
    {
        MainWindow w;
        TaskRecord r = record(QStringLiteral("busy"));
        // 200 files of 1000 bytes give the worker something to do, so that the deletion can meet
        // it before it is through.
        for (int i = 0; i < 200; ++i)
            writeFile(r.targetPath + QStringLiteral("/f%1.txt").arg(i), QByteArray(1000, 'x'));
        w.storeNewTask(r);
        const int id = w.taskList().at(0).id;

        // The row still offers deletion until the worker's first report.
        rowButton(w, 0, 5, QStringLiteral("手动备份"))->click();
        QCOMPARE(w.runner().workerList().size(), 1);
        ModalScript script;
        script.questionAnswer = QStringLiteral("是");
        deleteButton(w, 0)->click();
        QCOMPARE(script.messages.size(), 2);
        // Checked with no wait in between: deleting the task must have taken its worker off the
        // list by the time the click returns.
        QVERIFY(w.runner().workerList().isEmpty());
        QTest::qWait(100); // the stopped worker's last reports find no row
        QCOMPARE(table(w)->rowCount(), 0);
        QVERIFY(taskRows().isEmpty());
        // Looked up after the wait, so a worker that wrote once more and brought the database file
        // back would be noticed.
        const QStringList left = QDir(QStringLiteral("data")).entryList({QStringLiteral("bak_*")}, QDir::Files);
        QCOMPARE(left, QStringList());
        QCOMPARE(w.rowOfTask(id), -1);
    }

    void editNote()
    {
        MainWindow w;
        w.storeNewTask(record(QStringLiteral("older"), QStringLiteral("keep")));
        w.storeNewTask(record(QStringLiteral("newer"), QStringLiteral("old note")));
        // The menu positions come from visualItemRect, which needs a table that has been laid out
        // on screen.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // This pointer is used again after the edits, so an edit must change the text of the item
        // in place; a replaced item would leave it dangling.
        QTableWidgetItem *note = table(w)->item(0, 8);
        const QPoint onNote = table(w)->visualItemRect(note).center();
        const int id = w.taskList().at(0).id;

        // Outside the note column nothing opens.
        {
            ModalScript script;
            script.onMenu([](QMenu *m) { m->close(); });
            // Emitting the signal takes the place of a right click. Column 1 is outside the note
            // column, so the queued menu step must stay unused, which the script shows by not
            // being idle.
            emit table(w)->customContextMenuRequested(table(w)->visualItemRect(table(w)->item(0, 1)).center());
            QTest::qWait(50);
            QVERIFY(!script.idle());
        }
        // The menu closed without a choice, then the input cancelled: nothing changes.
        {
            // A new script per block starts with an empty queue, so the unused step of the block
            // above cannot answer this menu.
            ModalScript script;
            script.onMenu([](QMenu *m) { m->close(); });
            emit table(w)->customContextMenuRequested(onNote);
            QVERIFY(script.idle());
            script.onMenu([](QMenu *m) {
                m->setActiveAction(m->actions().first());
                QTest::keyClick(m, Qt::Key_Return);
            });
            script.onDialog([](QDialog *d) {
                auto *input = qobject_cast<QInputDialog *>(d);
                QCOMPARE(input->textValue(), QStringLiteral("old note"));
                QCOMPARE(input->windowTitle(), QStringLiteral("修改备注"));
                // Its text field is named by its label, as a screen reader finds it.
                const QStringList faults = accessibilityFaults(input);
                QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
                QCOMPARE(QAccessible::queryAccessibleInterface(input->findChild<QLineEdit *>())->text(QAccessible::Name),
                         QStringLiteral("修改备注，最多可输入100字"));
                // The text is changed before the dialog is rejected, so a note taken over despite
                // the cancel would show up as "dropped".
                input->setTextValue(QStringLiteral("dropped"));
                input->reject();
            });
            emit table(w)->customContextMenuRequested(onNote);
            QVERIFY(script.idle());
            QCOMPARE(note->text(), QStringLiteral("old note"));
        }
        // 150 characters with an apostrophe: the first 100 are kept.
        QString longNote = QStringLiteral("it's ");
        // The start has 5 characters and each round adds 3: after 48 rounds there are 149, so a
        // 49th makes 152, and the cut below leaves exactly 150.
        while (longNote.size() < 150)
            longNote += QStringLiteral("笔记x");
        longNote.truncate(150);
        ModalScript script;
        script.onMenu([](QMenu *m) {
            m->setActiveAction(m->actions().first());
            QTest::keyClick(m, Qt::Key_Return);
        });
        script.onDialog([longNote](QDialog *d) {
            auto *input = qobject_cast<QInputDialog *>(d);
            input->setTextValue(longNote);
            input->accept();
        });
        emit table(w)->customContextMenuRequested(onNote);
        QVERIFY(script.idle());
        QCOMPARE(note->text(), longNote.left(100));
        QCOMPARE(w.taskList().at(0).note, longNote.left(100));
        // The name read out for the button contains the note, so an edit has to renew it along
        // with the cell.
        QCOMPARE(settingButton(w, 0)->accessibleName(), QStringLiteral("设置：") + longNote.left(100));
        const QVariantMap row = queryOne(QStringLiteral("select * from task where id = ?"), QStringLiteral("main"), {id});
        QCOMPARE(row.value(QStringLiteral("note")).toString(), longNote.left(100));
        // The other task must keep its note both on screen, where it is row 1, and in the
        // database, where it comes first by id.
        QCOMPARE(table(w)->item(1, 8)->text(), QStringLiteral("keep"));
        QCOMPARE(taskRows().at(0).value(QStringLiteral("note")).toString(), QStringLiteral("keep"));
    }

    void editTaskSettings()
    {
        MainWindow w;
        w.storeNewTask(record(QStringLiteral("a")));
        w.storeNewTask(record(QStringLiteral("b")));
        const QString defaultsBefore = settingToJson(defaultSetting());
        // Index 0 by id is task a, while the edited task is b, at index 0 of the table.
        const QString otherBefore = taskRows().at(0).value(QStringLiteral("setting")).toString();
        const int id = w.taskList().at(0).id;

        ModalScript script;
        script.onDialog([](QDialog *d) {
            d->findChild<QSpinBox *>(QStringLiteral("autoHourSpin"))->setValue(9);
            d->findChild<QPushButton *>(QStringLiteral("noBtn"))->click();
        });
        settingButton(w, 0)->click();
        QVERIFY(script.idle());
        // Index 1 is the edited task b. Comparing it with the text of a works because both were
        // stored with the same settings.
        QCOMPARE(taskRows().at(1).value(QStringLiteral("setting")).toString(), otherBefore);

        script.onDialog([](QDialog *d) {
            d->findChild<QSpinBox *>(QStringLiteral("autoHourSpin"))->setValue(4);
            d->findChild<QLineEdit *>(QStringLiteral("exclExtLine"))->setText(QStringLiteral("tmp it"));
            d->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        });
        settingButton(w, 0)->click();
        QVERIFY(script.idle());
        QCOMPARE(script.messages, QStringList());

        TaskSetting expected = defaultSetting();
        expected.autoBak.hour = 4;
        expected.exclude.ext = QStringLiteral("tmp it");
        expected.version.nameTpl = QStringLiteral("mmdd-hhiiss"); // the form's current pattern
        const QVariantMap row = queryOne(QStringLiteral("select * from task where id = ?"), QStringLiteral("main"), {id});
        // The stored text is compared while enable is still as defaultSetting gives it; the record
        // in memory is compared after enable is set to true. Moving the assignment up would break
        // the first comparison.
        QCOMPARE(row.value(QStringLiteral("setting")).toString(), settingToJson(expected));
        expected.enable = true;
        QCOMPARE(w.taskList().at(0).setting, expected);
        QCOMPARE(taskRows().at(0).value(QStringLiteral("setting")).toString(), otherBefore);
        // Editing one task must not leak into the defaults that later tasks start from.
        QCOMPARE(settingToJson(defaultSetting()), defaultsBefore);
    }

    void editDefaultSettings()
    {
        MainWindow w;
        w.storeNewTask(record(QStringLiteral("a")));
        const QString taskBefore = taskRows().at(0).value(QStringLiteral("setting")).toString();
        const QString defaultsBefore = settingToJson(defaultSetting());

        ModalScript script;
        script.onDialog([](QDialog *d) {
            // The same value is entered twice, first cancelled and then accepted, so only the
            // button can make the difference.
            d->findChild<QSpinBox *>(QStringLiteral("autoMinuteSpin"))->setValue(30);
            d->findChild<QPushButton *>(QStringLiteral("noBtn"))->click();
        });
        action(w, "actSetting")->trigger();
        QVERIFY(script.idle());
        QCOMPARE(settingToJson(defaultSetting()), defaultsBefore);

        script.onDialog([](QDialog *d) {
            d->findChild<QSpinBox *>(QStringLiteral("autoMinuteSpin"))->setValue(30);
            d->findChild<QPushButton *>(QStringLiteral("okBtn"))->click();
        });
        action(w, "actSetting")->trigger();
        QVERIFY(script.idle());
        QCOMPARE(defaultSetting().autoBak.minute, 30);
        QCOMPARE(taskRows().at(0).value(QStringLiteral("setting")).toString(), taskBefore);
        // The stored task keeps its minute 0: it has its own copy of the settings and does not
        // follow the defaults.
        QCOMPARE(w.taskList().at(0).setting.autoBak.minute, 0);

        // A task created afterwards with the defaults gets the new ones.
        w.storeNewTask([&] { TaskRecord r = record(QStringLiteral("b")); r.setting = defaultSetting(); return r; }());
        // The record takes its settings from defaultSetting at the moment it is built, so the new
        // task starts with minute 30 while the older one keeps 0.
        QCOMPARE(w.taskList().at(0).setting.autoBak.minute, 30);
    }
};

// The test needs a QApplication because it opens real windows; this macro makes one and then runs
// the slots in the order they are declared.
QTEST_MAIN(TestTaskActions)
#include "tst_taskactions.moc"
