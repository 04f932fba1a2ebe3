// The task table from the keyboard and at a glance: every action of a row from its menu, the path
// cell's tool tip and its shortened lines.
#include "support/MockClock.h"
#include "support/TaskTableCells.h"
#include "support/TestSupport.h"
#include "ModalScript.h"

#include "store/Database.h"
#include "store/Sql.h"
#include "store/SnapshotTable.h"
#include "store/DatabaseNames.h"
#include "store/TaskSetting.h"
#include "ui/MainWindow.h"
#include "ui/PathCell.h"
#include "ui/RowCodes.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

int insertTask(const QString &target, const QString &save)
{
    openDatabase(QStringLiteral("main"));
    execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting, lastTime) values(?, ?, '', ?, 0)"),
            QStringLiteral("main"), {target, save, settingToJson(TaskSetting())});
    const int id = queryOne(QStringLiteral("select max(id) as id from task"), QStringLiteral("main"))
                       .value(QStringLiteral("id")).toInt();
    const QString bak = taskDatabaseName(id);
    openDatabase(bak);
    createSnapshotTable(bak);
    closeDatabase(bak);
    return id;
}

// The menu's entries: "-" for a separator, else the text, "（不可用）" when disabled, "（已选）" when checked.
QStringList entries(QMenu *menu)
{
    QStringList list;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            list << QStringLiteral("-");
            continue;
        }
        list << a->text() + (a->isEnabled() ? QString() : QStringLiteral("（不可用）"))
                    + (a->isChecked() ? QStringLiteral("（已选）") : QString());
    }
    return list;
}

QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

class TestRowKeys : public QObject
{
    Q_OBJECT

    MockClock clock;

    // The entries of the menu that key opens on the row of id, closed again without a choice.
    static QStringList menuOnKey(MainWindow &w, int id, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTableWidget *table = tableOf(w);
        table->setCurrentCell(w.rowOfTask(id), columnOf(w, QStringLiteral("操作")));
        table->setFocus();
        ModalScript script;
        QStringList seen{QStringLiteral("no menu came up")};
        script.onMenu([&seen](QMenu *m) {
            seen = entries(m);
            m->close();
        });
        QTest::keyClick(table, key, modifiers);
        [&]() { QTRY_VERIFY(script.idle()); }();
        return seen;
    }

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init() { freshAppFolder(); }

    // The Menu key, Shift+F10, Enter and Return each open the current row's menu, its entries as the
    // row's controls stand.
    void menuKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void menuKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const int other = insertTask(QStringLiteral("/src/other"), QStringLiteral("/copy/other"));
        const int id = insertTask(QStringLiteral("/src/one"), QStringLiteral("/copy/one"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QStringList idle = {"打开源目录", "打开备份目录", "-", "全量扫描（已选）", "差异扫描", "-", "手动备份", "自动备份",
                                  "-", "取消操作（不可用）", "删除任务", "-", "设置", "-", "备份记录", "恢复文件", "校验备份", "修改备注"};
        QCOMPARE(menuOnKey(w, id, Qt::Key(key), Qt::KeyboardModifiers(modifiers)), idle);

        // A row that runs offers what its buttons offer then; the other row is untouched.
        w.setOperationButtons(id, rowcode::operation::none);
        w.setCancelDeleteButtons(id, rowcode::cancelDelete::cancel);
        w.setSettingsButton(id, rowcode::settings::off);
        w.setScanModeCell(id, rowcode::scan::diffOnly);
        const QStringList busy = {"打开源目录", "打开备份目录", "-", "全量扫描（不可用）", "差异扫描（已选）", "-",
                                  "手动备份（不可用）", "自动备份（不可用）", "-", "取消操作", "删除任务（不可用）", "-",
                                  "设置（不可用）", "-", "备份记录", "恢复文件", "校验备份", "修改备注"};
        QCOMPARE(menuOnKey(w, id, Qt::Key(key), Qt::KeyboardModifiers(modifiers)), busy);
        QCOMPARE(menuOnKey(w, other, Qt::Key(key), Qt::KeyboardModifiers(modifiers)), idle);
    }

    // An entry chosen with the keyboard does what its control does: a pass, the settings dialog.
    void entriesAct()
    {
        QTemporaryDir tmp;
        const QString src = tmp.filePath(QStringLiteral("src"));
        writeFile(src + QStringLiteral("/a.txt"), "alpha");
        const int id = insertTask(src, tmp.filePath(QStringLiteral("copy")));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *table = tableOf(w);
        table->setCurrentCell(w.rowOfTask(id), 0);
        table->setFocus();

        ModalScript script;
        QString dialogTitle;
        script.onMenu([](QMenu *m) {
            m->setActiveAction(entry(m, QStringLiteral("设置")));
            QTest::keyClick(m, Qt::Key_Return);
        });
        script.onDialog([&dialogTitle](QDialog *d) {
            dialogTitle = d->windowTitle();
            d->reject();
        });
        QTest::keyClick(table, Qt::Key_Menu);
        QTRY_VERIFY(script.idle());
        QCOMPARE(dialogTitle, QStringLiteral("任务设置"));

        clock.letFilesAge(); // a pass leaves out entries born less than two seconds ago
        script.onMenu([](QMenu *m) {
            m->setActiveAction(entry(m, QStringLiteral("手动备份")));
            QTest::keyClick(m, Qt::Key_Return);
        });
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_VERIFY(script.idle());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tmp.filePath(QStringLiteral("copy/a.txt"))), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(w.runner().workerList().isEmpty(), 60000);
    }

    // The path cell's tool tip has both folders whole and the task's number; a narrow cell shortens
    // its lines in the middle, keeping the caption and the last folder name.
    void pathCell()
    {
        const QString source = QStringLiteral("/home/user/文档/projects/2026/clients/north-branch/照片-原件");
        const QString copy = QStringLiteral("/media/backup/disk-one/archive/2026/clients/north-branch/照片-副本");
        const int id = insertTask(source, copy);
        MainWindow w;
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTableWidget *table = tableOf(w);
        QWidget *cell = table->cellWidget(w.rowOfTask(id), columnOf(w, QStringLiteral("文件夹路径")));
        QCOMPARE(cell->toolTip(),
                 QStringLiteral("源目录：%1\n备份到：%2\n任务编号 %3").arg(source, copy).arg(id));

        table->horizontalHeader()->resizeSection(columnOf(w, QStringLiteral("文件夹路径")), 260);
        QTRY_VERIFY(cell->width() <= 260);
        const QList<PathLabel *> lines = cell->findChildren<PathLabel *>();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0)->text(), QStringLiteral("源目录：") + source);
        const QString shown = lines.at(0)->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("源目录：/home")) && shown.contains(QStringLiteral("…"))
                     && shown.endsWith(QStringLiteral("/照片-原件")),
                 qPrintable(shown));
        QVERIFY(lines.at(0)->fontMetrics().horizontalAdvance(shown) <= lines.at(0)->contentsRect().width());
        QVERIFY(lines.at(1)->shownText().endsWith(QStringLiteral("/照片-副本")));

        table->horizontalHeader()->resizeSection(columnOf(w, QStringLiteral("文件夹路径")), 900);
        QTRY_COMPARE(lines.at(0)->shownText(), QStringLiteral("源目录：") + source);
    }

    // The shortening itself, for widths from roomy to none.
    void elision_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("room");      // the width in characters "x"
        QTest::addColumn<QString>("starts"); // what the shown line begins with
        QTest::addColumn<QString>("ends");   // and ends with
        QTest::newRow("fits") << "/a/b/last" << 40 << "源目录：/a/b/last" << "/a/b/last";
        QTest::newRow("middle gives way") << "/aaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbb/last" << 30 << "源目录：/aaa"
                                          << "…/last";
        QTest::newRow("trailing slash") << "/aaaaaaaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbb/last/" << 30 << "源目录：/aaa"
                                        << "…/last/";
        QTest::newRow("last name too long") << "/a/" + QString(60, QLatin1Char('n')) << 20 << "源目录" << "nnn";
        QTest::newRow("no folder before it") << QString(60, QLatin1Char('n')) << 20 << "源目录" << "nnn";
    }
    void elision()
    {
        QFETCH(QString, path);
        QFETCH(int, room);
        QFETCH(QString, starts);
        QFETCH(QString, ends);
        const QFontMetrics metrics(QGuiApplication::font());
        const int width = room * metrics.horizontalAdvance(QLatin1Char('x'));
        const QString shown = elidedPathLine(QStringLiteral("源目录："), path, metrics, width);
        QVERIFY2(shown.startsWith(starts) && shown.endsWith(ends), qPrintable(shown));
        QVERIFY(metrics.horizontalAdvance(shown) <= width);
        QCOMPARE(shown.contains(QStringLiteral("…")), QStringLiteral("源目录：").append(path) != shown);
    }
};

QTEST_MAIN(TestRowKeys)
#include "tst_rowkeys.moc"
