// The "恢复文件" dialog offscreen on a real copy folder, real version folders and a real main.db: its
// tree loaded folder by folder, the search, the states of a file newest first with how each compares
// with the source, and its controls found by name.
#include "support/WindowSupport.h"

#include "platform/FileSystem.h"
#include "store/Database.h"
#include "store/VersionTable.h"
#include "engine/PassReport.h"
#include "engine/TaskLock.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"
#include "ui/MainWindow.h"
#include "ui/ModalScript.h"
#include "ui/QWDialogRestore.h"

#include <QLabel>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Joins the first two columns of each top-level item as "name|where it is kept". Children are left
// out, so a comparison does not depend on which folders have been opened.
QStringList texts(const QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0) + QLatin1Char('|') + tree->topLevelItem(i)->text(1);
    return out;
}

// A file that cannot be opened gives "<missing>" instead of empty bytes, so a comparison can tell
// a file that was not written from one written empty.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reduces each state to columns 0, 2 and 4, for example "备份目录|9 字节|相同". The cells are dereferenced
// unchecked, so a row must have its items whenever the event loop lets a waiting comparison look
// at the table.
QStringList rows(const QTableWidget *table)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c : {0, 2, 4})
            cells << table->item(r, c)->text();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

// One fixture serves the whole class: the folders, the database rows and the task are built once
// in initTestCase. A test that changes the source or copy files has to put both content and time
// back, because later tests compare against the same files.
class TestDialogRestore : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // The record every dialog here starts from. Tests that need other settings work on a copy of
    // it, so the shared one stays as initTestCase left it.
    TaskRecord task;

    // The path of a version's folder under the task's version directory. It gives a usable path
    // once initTestCase has set saveDir.
    QString version(const QString &name) const { return task.setting.version.saveDir + QLatin1Char('/') + name; }

    // Hands out a dialog that is already shown, since the search test asks its widgets for
    // isVisible, which is false under a hidden window. The tree fills later from the event loop,
    // so callers wait for the top-level count before touching items.
    std::unique_ptr<QWDialogRestore> openDialog()
    {
        auto dialog = std::make_unique<QWDialogRestore>();
        dialog->setTask(task);
        dialog->show();
        return dialog;
    }

private slots:
    // Builds three places holding the same relative paths: source, copy and two versions. The
    // texts are chosen by length: the report texts and "notes now" take 9 bytes, "older notes"
    // takes 11, and these sizes appear in the expected states.
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
        openDatabase(kMainDatabase);
        task.id = 1;
        task.targetPath = tmp.filePath(QStringLiteral("src"));
        task.savePath = tmp.filePath(QStringLiteral("copy"));
        task.lastTime = 3000;
        task.setting.version.saveDir = tmp.filePath(QStringLiteral("versions"));
        // The source now: report.txt as the copy holds it; notes.txt changed since the older version.
        writeFile(task.targetPath + QStringLiteral("/docs/report.txt"), "report v3");
        writeFile(task.targetPath + QStringLiteral("/notes.txt"), "notes now");
        writeFile(task.savePath + QStringLiteral("/docs/report.txt"), "report v3");
        writeFile(task.savePath + QStringLiteral("/notes.txt"), "notes now");
        writeFile(version(QStringLiteral("0520-131420")) + QStringLiteral("/docs/report.txt"), "report v2");
        writeFile(version(QStringLiteral("0519-101010")) + QStringLiteral("/docs/report.txt"), "report v1");
        // This file exists in the older version and nowhere else, which gives the tree a folder
        // and a file that neither the source nor the copy has.
        writeFile(version(QStringLiteral("0519-101010")) + QStringLiteral("/docs/lost/old.txt"), "lost");
        writeFile(version(QStringLiteral("0519-101010")) + QStringLiteral("/notes.txt"), "older notes");
        // Source and copy get the same backdate so that size and time agree and the copy counts as
        // "相同". The version files keep their fresh times; "report v2" has the source's 9 bytes, so
        // size alone could not mark it as different.
        for (const QString &f : {QStringLiteral("/docs/report.txt"), QStringLiteral("/notes.txt")}) {
            QVERIFY(backdate(task.targetPath + f, 50));
            QVERIFY(backdate(task.savePath + f, 50));
        }
        // The times 1000 and 2000 follow the order of the folder names, so newest first means
        // 0520-131420 before 0519-101010.
        QVERIFY(insertVersionRow(task.id, QStringLiteral("0519-101010"), 1000, kMainDatabase));
        QVERIFY(insertVersionRow(task.id, QStringLiteral("0520-131420"), 2000, kMainDatabase));
    }

    // The top level at once, a folder's contents when it is opened; what only versions keep says so.
    void treeLoadsAsFoldersOpen()
    {
        const auto dialog = openDialog();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        // Loading goes on after show() returns, hence the wait. Two entries are the union of the
        // copy and the versions at the top level: docs and notes.txt.
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        // docs lies in the copy and in both versions, while notes.txt was written to 0519-101010
        // alone, so the counts are 2 and 1.
        QCOMPARE(texts(tree), QStringList({"docs|备份目录和 2 个版本", "notes.txt|备份目录和 1 个版本"}));
        QTreeWidgetItem *docs = tree->topLevelItem(0);
        // No children before the folder is opened shows that the contents were not read ahead. The
        // wait after setExpanded then covers the loading itself.
        QCOMPARE(docs->childCount(), 0);
        docs->setExpanded(true);
        QTRY_COMPARE(docs->childCount(), 2);
        QCOMPARE(docs->child(0)->text(0), QStringLiteral("lost"));
        // The copy's docs has no lost folder and neither has 0520-131420, so one version remains
        // and the text says "仅在" instead of naming the copy.
        QCOMPARE(docs->child(0)->text(1), QStringLiteral("仅在 1 个版本中"));
        QCOMPARE(docs->child(1)->text(0), QStringLiteral("report.txt"));
        docs->child(0)->setExpanded(true);
        QTRY_COMPARE(docs->child(0)->childCount(), 1);
        QCOMPARE(docs->child(0)->child(0)->text(0), QStringLiteral("old.txt"));
        const QLabel *title = dialog->findChild<QLabel *>(QStringLiteral("taskLab"));
        QVERIFY(title->text().contains(QStringLiteral("版本：2 个")));
    }

    // A file's states newest first: the copy folder, then the versions; those that differ from the
    // source file say so.
    void statesOfTheChosenFile_data()
    {
        QTest::addColumn<int>("topRow");
        QTest::addColumn<QStringList>("states");
        // The row number is that of the top-level item: 0 is docs, which the test opens to reach
        // report.txt, and 1 is notes.txt itself.
        QTest::newRow("report.txt") << 0
                                    << QStringList({"备份目录|9 字节|相同", "版本 0520-131420|9 字节|不同",
                                                    "版本 0519-101010|9 字节|不同"});
        QTest::newRow("notes.txt") << 1 << QStringList({"备份目录|9 字节|相同", "版本 0519-101010|11 字节|不同"});
    }
    void statesOfTheChosenFile()
    {
        QFETCH(int, topRow);
        QFETCH(QStringList, states);
        const auto dialog = openDialog();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("stateTable"));
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem *item = tree->topLevelItem(topRow);
        // report.txt is the second child of docs, after the folder lost, so both children must
        // have arrived before child(1) is taken.
        if (topRow == 0) {
            item->setExpanded(true);
            QTRY_COMPARE(item->childCount(), 2);
            item = item->child(1);
        }
        tree->setCurrentItem(item);
        QTRY_COMPARE(rows(table), states);
        // The first state is chosen without a click as soon as the list is filled, and point 0
        // stands for the copy folder.
        QCOMPARE(dialog->chosenPoint(), 0);
        table->selectRow(int(states.size()) - 1);
        // The point number is not the table row. For notes.txt the last row is 1, yet the point is
        // 2: the copy counts as 0, 0520-131420 as 1 although it has no notes.txt and gets no row,
        // and 0519-101010 as 2.
        QCOMPARE(dialog->chosenPoint(), 2);
        QCOMPARE(dialog->selectedPaths(), QStringList({item->data(0, Qt::UserRole).toString()}));
    }

    // A task that compares by MD5 also compares the contents: the same size and time with other
    // content differ.
    void statesByMd5()
    {
        // A copy of the record, so switching the comparison to MD5 does not reach the other tests.
        TaskRecord md5Task = task;
        md5Task.setting.contrast.md5 = true;
        md5Task.setting.contrast.info = false;
        // "NOTES NOW" has the same 9 bytes as "notes now" and gets the same backdate, so size and
        // time agree with the source and the content is what remains to tell them apart.
        writeFile(task.savePath + QStringLiteral("/notes.txt"), "NOTES NOW");
        QVERIFY(backdate(task.savePath + QStringLiteral("/notes.txt"), 50));
        QWDialogRestore dialog;
        dialog.setTask(md5Task);
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("stateTable"));
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        tree->setCurrentItem(tree->topLevelItem(1));
        QTRY_COMPARE(rows(table), QStringList({"备份目录|9 字节|不同", "版本 0519-101010|11 字节|不同"}));
        // Puts content and time of the copy's file back, so that it agrees with the source again
        // as initTestCase set it up.
        writeFile(task.savePath + QStringLiteral("/notes.txt"), "notes now");
        QVERIFY(backdate(task.savePath + QStringLiteral("/notes.txt"), 50));
    }

    // The search finds names in the copy folder and in the versions, one line per path, and the
    // states list follows the chosen result; clearing it brings the tree back.
    void search()
    {
        const auto dialog = openDialog();
        auto *line = dialog->findChild<QLineEdit *>(QStringLiteral("searchLine"));
        auto *results = dialog->findChild<QTreeWidget *>(QStringLiteral("resultTree"));
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        auto *status = dialog->findChild<QLabel *>(QStringLiteral("searchLab"));
        // Typed in capitals while the file is called old.txt, so the match has to ignore letter
        // case.
        QTest::keyClicks(line, QStringLiteral("OLD"));
        // The swap from tree to results is checked without waiting: it happens with the typing,
        // while the number of hits arrives later through the status label.
        QVERIFY(results->isVisible());
        QVERIFY(!tree->isVisible());
        QTRY_COMPARE(status->text(), QStringLiteral("找到 1 项"));
        // A result shows the whole relative path in its first column, since the flat list has no
        // parent folders to tell where a file lies.
        QCOMPARE(texts(results), QStringList({"docs/lost/old.txt|仅在 1 个版本中"}));

        line->setText(QStringLiteral("report"));
        QTRY_COMPARE(status->text(), QStringLiteral("找到 1 项"));
        QCOMPARE(texts(results), QStringList({"docs/report.txt|备份目录和 2 个版本"}));
        results->setCurrentItem(results->topLevelItem(0));
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("stateTable"));
        QTRY_COMPARE(table->rowCount(), 3);
        // With the results on show the selection is read from them, so the path comes from the
        // chosen result and not from the tree behind it.
        QCOMPARE(dialog->selectedPaths(), QStringList({"docs/report.txt"}));

        line->clear();
        QVERIFY(tree->isVisible());
        QVERIFY(!results->isVisible());
    }

    // A name that is not UTF-8 shows its bytes that could not be read as \xNN, and is found by search.
    void nameNotUtf8()
    {
        // None of the four bytes before ".txt" is valid UTF-8 where it stands: C4 and C3 lack a
        // continuation byte, E3 lacks its two, and BA continues nothing. Each one therefore
        // appears as its own \xNN.
        const QByteArray gbk("\xc4\xe3\xba\xc3.txt");
        // The path is put together as bytes and opened with the system call, because these name
        // bytes have to reach the file system unchanged.
        const QByteArray path = fs::encodePath(task.savePath) + "/docs/" + gbk;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        const auto dialog = openDialog();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem *docs = tree->topLevelItem(0);
        docs->setExpanded(true);
        // Three now: lost, report.txt and the new file, which comes last.
        QTRY_COMPARE(docs->childCount(), 3);
        QCOMPARE(docs->child(2)->text(0), QStringLiteral("\\xC4\\xE3\\xBA\\xC3.txt"));
        // The shown text is for reading only. The item's data keeps the path with the name as
        // fs::decodeName gives it, and that is what the dialog works with.
        QCOMPARE(docs->child(2)->data(0, Qt::UserRole).toString(), QStringLiteral("docs/") + fs::decodeName(gbk));
        // Takes the extra file out of the shared copy folder again, so docs goes back to two
        // entries for the tests that follow.
        QVERIFY(::unlink(path.constData()) == 0);
    }

    // The tree's item for path, its folders opened on the way.
    QTreeWidgetItem *itemFor(QTreeWidget *tree, const QString &path)
    {
        // QTest does not run this as a test although it stands among the slots, since it takes
        // arguments and returns a value. The caller must have waited for the top level; deeper
        // levels are waited for here.
        QTreeWidgetItem *found = nullptr;
        QString rel;
        for (const QString &part : path.split(QLatin1Char('/'))) {
            // Grows the path part by part: "docs/report.txt" is looked up as "docs" at the top
            // level, then as "docs/report.txt" among the children of docs.
            rel = rel.isEmpty() ? part : rel + QLatin1Char('/') + part;
            if (found) {
                found->setExpanded(true);
                // Children arrive after the folder is opened, so the event loop has to run. When
                // none come before the wait ends, an empty folder included, the result is null and
                // the caller's QVERIFY reports it.
                if (!QTest::qWaitFor([&]() { return found->childCount() > 0; }))
                    return nullptr;
            }
            const int count = found ? found->childCount() : tree->topLevelItemCount();
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; i < count && !next; ++i) {
                QTreeWidgetItem *c = found ? found->child(i) : tree->topLevelItem(i);
                // Compares the stored relative path, not the shown text, which can differ for
                // names that are not UTF-8.
                if (c->data(0, Qt::UserRole).toString() == rel)
                    next = c;
            }
            if (!next)
                return nullptr;
            found = next;
        }
        return found;
    }

    // A file brought back from an old version over the source's file: the question says what is
    // written where, the answer tells how it went, the history keeps it as a restore.
    void restoreFromAVersion()
    {
        const auto dialog = openDialog();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("stateTable"));
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem *report = itemFor(tree, QStringLiteral("docs/report.txt"));
        QVERIFY(report);
        tree->setCurrentItem(report);
        QTRY_COMPARE(table->rowCount(), 3);
        // Row 2 is the oldest state, version 0519-101010, whose report.txt reads "report v1".
        table->selectRow(2);
        // The source already has this file, so replacing must be chosen; restoreToAnotherFolder
        // shows that a file already present is otherwise skipped.
        dialog->findChild<QRadioButton *>(QStringLiteral("replaceRdo"))->setChecked(true);
        // The script has to exist before the click, as it answers the boxes the click brings up.
        // Its messages list then holds the question first and the closing report second.
        ModalScript script;
        script.questionAnswer = QStringLiteral("是");
        dialog->findChild<QPushButton *>(QStringLiteral("restoreBtn"))->click();
        QTRY_COMPARE(script.messages.size(), 2);
        QVERIFY2(script.messages.at(0).startsWith(QStringLiteral("将从“版本 0519-101010”恢复 1 个文件，共 9 字节，写入：\n")
                                                  + task.targetPath),
                 qPrintable(script.messages.at(0)));
        QVERIFY(script.messages.at(0).contains(QStringLiteral("其中 1 个文件将替换目标位置已有的文件")));
        // The target existed, so the file counts as replaced and not as new: 0 new, 1 replaced, 9
        // bytes.
        QCOMPARE(script.messages.at(1), QStringLiteral("恢复完成：写入 1 个文件（新建 0 个，替换 1 个），共 9 字节。"));
        QCOMPARE(contentOf(task.targetPath + QStringLiteral("/docs/report.txt")), QByteArray("report v1"));
        // The history is read from the task's own database, not from main. It is opened for the
        // one read and closed again before the checks, so a failed check does not leave it open.
        const QString bak = taskDatabaseName(task.id);
        openDatabase(bak);
        const auto history = loadPassReports(bak, 1);
        closeDatabase(bak);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().second.kind, PassKind::Restore);
        QCOMPARE(history.first().second.changedItems, 1);
        // Source content and time go back to the starting state, as the shared folders are not
        // rebuilt between tests.
        writeFile(task.targetPath + QStringLiteral("/docs/report.txt"), "report v3");
        QVERIFY(backdate(task.targetPath + QStringLiteral("/docs/report.txt"), 50));
    }

    // A folder into a folder the user picks; then the same again, where every file is there already:
    // nothing is written, and the message lists what was skipped.
    void restoreToAnotherFolder()
    {
        const QString other = tmp.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(other));
        const auto dialog = openDialog();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        tree->setCurrentItem(tree->topLevelItem(0));
        auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("stateTable"));
        // A folder has states too: docs is in the copy and in both versions, hence three rows, and
        // row 2 is again 0519-101010.
        QTRY_COMPARE(table->rowCount(), 3);
        table->selectRow(2);
        // The script is created anew in each round, so the messages counted in the second round
        // are its own. The dialog stays the same, with its selection kept.
        for (int round = 0; round < 2; ++round) {
            ModalScript script;
            script.questionAnswer = QStringLiteral("是");
            script.pick(other);
            dialog->findChild<QPushButton *>(QStringLiteral("restoreToBtn"))->click();
            // Waits until a message has come and the scripted pick has been used up; the wait on
            // the button then covers the end of the restore, before the written files are read.
            QTRY_VERIFY(!script.messages.isEmpty() && script.idle());
            QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("restoreBtn"))->isEnabled());
            if (round == 0) {
                // The chosen folder's own name is kept below the target, so the files land in
                // elsewhere/docs and not directly in elsewhere.
                QCOMPARE(contentOf(other + QStringLiteral("/docs/report.txt")), QByteArray("report v1"));
                QCOMPARE(contentOf(other + QStringLiteral("/docs/lost/old.txt")), QByteArray("lost"));
            } else {
                // With nothing to write there is no question to answer, so the single message is
                // the report. It counts 2 skipped items: docs/report.txt and docs/lost/old.txt.
                QCOMPARE(script.messages.size(), 1);
                QVERIFY2(script.messages.first().startsWith(QStringLiteral("没有需要写入的文件。\n不恢复的 2 项：\n")),
                         qPrintable(script.messages.first()));
                QVERIFY(script.messages.first().contains(other + QStringLiteral("/docs/report.txt：目标位置已有此文件，按选择跳过")));
            }
        }
    }

    // While a pass of the task holds its lock, the dialog restores nothing and says why.
    void refusedWhileThePassRuns()
    {
        const auto dialog = openDialog();
        auto *tree = dialog->findChild<QTreeWidget *>(QStringLiteral("treeWidget"));
        QTRY_COMPARE(tree->topLevelItemCount(), 2);
        tree->setCurrentItem(tree->topLevelItem(1));
        // Takes the same lock a running pass would hold, before the click, so the dialog finds it
        // taken.
        TaskLock pass(task.id);
        QVERIFY(pass.tryLock());
        ModalScript script;
        dialog->findChild<QPushButton *>(QStringLiteral("restoreBtn"))->click();
        // One message means the refusal comes in place of the question, and the button stays
        // usable for a later try.
        QTRY_COMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages.first(), QStringLiteral("该任务正在备份，或正由命令行工具使用，请等它结束后再恢复"));
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("restoreBtn"))->isEnabled());
    }

    // The path cell's right-click menu opens the dialog on the row's task.
    void fromTheWindowsMenu()
    {
        QVERIFY(insertTask(task));
        MainWindow window;
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        // The id is read back from the window's list, and the row, the title and the final delete
        // all go by it.
        const int id = window.taskList().first().id;
        ModalScript script;
        // The handlers for menu and dialog are set before the signal is emitted, since both appear
        // while that signal is being handled.
        script.onMenu([](QMenu *m) {
            QCOMPARE(m->actions().at(1)->text(), QStringLiteral("恢复文件"));
            m->setActiveAction(m->actions().at(1));
            QTest::keyClick(m, Qt::Key_Return);
        });
        QString shown;
        script.onDialog([&shown](QDialog *d) {
            auto *title = d->findChild<QLabel *>(QStringLiteral("taskLab"));
            // A missing label gives an empty text, so the comparison at the end fails with a
            // readable message instead of a null pointer being followed here.
            shown = d->windowTitle() + QLatin1Char('|') + (title ? title->text() : QString());
            d->reject();
        });
        const QRect cell = table->visualRect(table->model()->index(window.rowOfTask(id), 0));
        // The signal is emitted directly with a point inside the row's first cell, which is how
        // the window learns the row and the column.
        emit table->customContextMenuRequested(cell.center());
        QTRY_VERIFY(script.idle());
        QVERIFY2(shown.startsWith(QStringLiteral("恢复文件（任务编号 %1）|源目录：").arg(id) + task.targetPath), qPrintable(shown));
        // Removes the stored task again, as the database is shared by the whole class.
        QVERIFY(deleteTaskRow(id));
    }

    // Every fault is listed in one failure message. The lower bound of 8 checked controls keeps
    // the test from passing when the walk found little or nothing to check.
    void accessibleNames()
    {
        const auto dialog = openDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        int checked = 0;
        const QStringList faults = accessibilityFaults(dialog.get(), &checked);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        QVERIFY(checked >= 8);
    }
};

QTEST_MAIN(TestDialogRestore)
#include "tst_dialogrestore.moc"
