#include "support/MockClock.h"
#include "support/TaskTableCells.h"
#include "support/WindowSupport.h"

#include "common/AppConstants.h"
#include "store/Sql.h"
#include "common/Time.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/TaskSetting.h"
#include "engine/TaskLock.h"
#include "ui/MainWindow.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>

namespace {

const int passWaitMs = 60000;

// A stored task, with its empty snapshot database, as task creation leaves it.
int insertTask(const QString &target, const QString &save, int lastTime = 0, const QString &note = QString(),
               const TaskSetting &setting = TaskSetting())
{
    openDatabase(QStringLiteral("main"));
    execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting, lastTime) values(?, ?, ?, ?, ?)"),
            QStringLiteral("main"), {target, save, note, settingToJson(setting), lastTime});
    const int id = queryOne(QStringLiteral("select max(id) as id from task"), QStringLiteral("main"))
                       .value(QStringLiteral("id")).toInt();
    const QString bak = taskDatabaseName(id);
    openDatabase(bak);
    createSnapshotTable(bak);
    closeDatabase(bak);
    return id;
}

int storedLastTime(int id)
{
    return queryOne(QStringLiteral("select lastTime from task where id = ?"), QStringLiteral("main"), {id})
        .value(QStringLiteral("lastTime")).toInt();
}

// A small source tree: 3 files and 1 folder below the root.
void makeTree(const QString &root)
{
    writeFile(root + QStringLiteral("/a.txt"), "alpha");
    writeFile(root + QStringLiteral("/b.txt"), "beta");
    writeFile(root + QStringLiteral("/sub/c.txt"), "gamma");
}

QWidget *cell(MainWindow &w, int id, const QString &label)
{
    return tableOf(w)->cellWidget(w.rowOfTask(id), columnOf(w, label));
}

QString itemText(MainWindow &w, int id, const QString &label)
{
    QTableWidgetItem *item = tableOf(w)->item(w.rowOfTask(id), columnOf(w, label));
    return item ? item->text() : QString();
}

QList<QPushButton *> buttons(MainWindow &w, int id, const QString &label)
{
    return cell(w, id, label)->findChildren<QPushButton *>();
}

QList<QRadioButton *> radios(MainWindow &w, int id)
{
    return cell(w, id, QStringLiteral("扫描方式"))->findChildren<QRadioButton *>();
}

// "1"/"0" per button for enabled, the way the row codes are written.
QString enabledCode(const QList<QPushButton *> &list)
{
    QString code;
    for (QPushButton *b : list)
        code += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return code;
}

QString scanCode(MainWindow &w, int id)
{
    QString code;
    for (QRadioButton *r : radios(w, id)) {
        code += r->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        code += r->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return code;
}

QString countText(MainWindow &w, int id)
{
    QWidget *c = cell(w, id, QStringLiteral("本次更新数"));
    if (auto *b = c->findChild<QPushButton *>())
        return b->text();
    auto *label = qobject_cast<QLabel *>(c);
    return label ? label->text() : QString();
}

// State text, operation, cancel/delete, settings and scan-mode codes of a row.
QString rowView(MainWindow &w, int id)
{
    return QStringList{itemText(w, id, QStringLiteral("状态")),
                       enabledCode(buttons(w, id, QStringLiteral("操作"))),
                       enabledCode(buttons(w, id, QStringLiteral("取消 / 删除"))),
                       enabledCode(buttons(w, id, QStringLiteral("设置"))), scanCode(w, id)}
        .join(QLatin1Char('|'));
}

QString idleView(const QString &scan)
{
    return QStringLiteral("空闲中|11|01|1|") + scan;
}

bool workerRunsFor(MainWindow &w, int id)
{
    for (const auto &entry : w.runner().workerList()) {
        if (entry.first == id)
            return true;
    }
    return false;
}

// The buttons and radio buttons below an accessible interface, by accessible name.
QMap<QString, QAccessibleInterface *> controlsBelow(QAccessibleInterface *node)
{
    QMap<QString, QAccessibleInterface *> found;
    for (int i = 0; node && i < node->childCount(); ++i) {
        QAccessibleInterface *child = node->child(i);
        if (!child)
            continue;
        if (child->role() == QAccessible::Button || child->role() == QAccessible::RadioButton)
            found.insert(child->text(QAccessible::Name), child);
        found.insert(controlsBelow(child));
    }
    return found;
}

QList<QStringList> viewerRows(QWidget *dialog)
{
    QList<QStringList> rows;
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("tableWidget"));
    for (int r = 0; r < table->rowCount(); ++r)
        rows << QStringList{table->item(r, 0)->text(), table->item(r, 1)->text(), table->item(r, 2)->text()};
    return rows;
}

// Opens the viewer from the row's update-count button and returns its rows.
QList<QStringList> rowsShownByCountButton(MainWindow &w, int id)
{
    QList<QStringList> rows;
    onNextModal([&rows](QWidget *dialog) {
        rows = viewerRows(dialog);
        dialog->close();
    });
    cell(w, id, QStringLiteral("本次更新数"))->findChild<QPushButton *>()->click();
    return rows;
}

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init() { freshAppFolder(); }

    void form()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), AppConstants(QStringLiteral("appName")));
        QCOMPARE(w.minimumHeight(), 778);
        QCOMPARE(w.height(), 778);

        QStringList tools;
        for (QAction *a : w.findChild<QToolBar *>(QStringLiteral("toolBar"))->actions())
            tools << a->text() + QLatin1Char('/') + a->toolTip() + QLatin1Char('/') + QString::number(!a->icon().pixmap(40).isNull());
        QCOMPARE(tools, (QStringList{QStringLiteral("新建任务/新建任务/1"), QStringLiteral("默认设置/默认设置/1")}));

        QStringList menus;
        for (QAction *m : w.menuBar()->actions()) {
            menus << m->text();
            for (QAction *a : m->menu()->actions())
                menus << a->text();
        }
        QCOMPARE(menus, (QStringList{QStringLiteral("全局"), QStringLiteral("软件设置"), QStringLiteral("帮助"),
                                      QStringLiteral("官方网站")}));

        QStringList headers;
        QTableWidget *t = tableOf(w);
        for (int c = 0; c < t->columnCount(); ++c)
            headers << t->horizontalHeaderItem(c)->text();
        QCOMPARE(headers, (QStringList{QStringLiteral("文件夹路径"), QStringLiteral("上次备份时间"),
                                        QStringLiteral("本次更新数"), QStringLiteral("扫描方式"), QStringLiteral("状态"),
                                        QStringLiteral("操作"), QStringLiteral("取消 / 删除"), QStringLiteral("设置"),
                                        QStringLiteral("备注\n（右键修改）")}));
        QCOMPARE(t->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(t->verticalHeader()->defaultSectionSize(), 72);
    }

    void rowsNewestFirst()
    {
        const int t1 = insertTask(QStringLiteral("/src/one"), QStringLiteral("/copy/one"), 0, QStringLiteral("n1"));
        const int t2 = insertTask(QStringLiteral("/src/two"), QStringLiteral("/copy/two"), 1000, QStringLiteral("n'2"));
        const int t3 = insertTask(QStringLiteral("/src/three"), QStringLiteral("/copy/three"), 0, QString());
        MainWindow w;
        QCOMPARE(tableOf(w)->rowCount(), 3);
        QList<int> ids;
        for (const TaskRecord &r : w.taskList())
            ids << r.id;
        QCOMPARE(ids, (QList<int>{t3, t2, t1}));

        QStringList paths;
        for (QLabel *l : tableOf(w)->cellWidget(0, columnOf(w, QStringLiteral("文件夹路径")))->findChildren<QLabel *>()) {
            if (!l->text().isEmpty())
                paths << l->text();
        }
        QCOMPARE(paths, (QStringList{QStringLiteral("源目录：/src/three"), QStringLiteral("备份到：/copy/three")}));
        QCOMPARE(itemText(w, t2, QStringLiteral("备注\n（右键修改）")), QStringLiteral("n'2"));
        QCOMPARE(itemText(w, t1, QStringLiteral("备注\n（右键修改）")), QStringLiteral("n1"));

        // Every new row is idle with count 0; a task backed up before starts with differential selected.
        QCOMPARE(rowView(w, t1), idleView(QStringLiteral("1110")));
        QCOMPARE(rowView(w, t2), idleView(QStringLiteral("1011")));
        QCOMPARE(rowView(w, t3), idleView(QStringLiteral("1110")));
        for (int id : {t1, t2, t3})
            QCOMPARE(countText(w, id), QStringLiteral("0"));
        QCOMPARE(itemText(w, t1, QStringLiteral("上次备份时间")), QStringLiteral("未备份"));
        QCOMPARE(itemText(w, t2, QStringLiteral("上次备份时间")), formatSeconds(QStringLiteral("MM-dd hh:mm:ss"), 1000));
        QCOMPARE(tableOf(w)->item(0, columnOf(w, QStringLiteral("状态")))->foreground().color(), QColor(0, 0x80, 0));
    }

    void openButtons()
    {
        QTemporaryDir tmp;
        const QString src = tmp.filePath(QStringLiteral("src"));
        QDir().mkpath(src);
        const int id = insertTask(src, tmp.filePath(QStringLiteral("missing")));
        MainWindow w;
        const QList<QPushButton *> open = buttons(w, id, QStringLiteral("文件夹路径"));
        QCOMPARE(open.size(), 2);

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        open.at(0)->click();
        QString message;
        answerNextMessage(QStringLiteral("确定"), &message);
        open.at(1)->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(src)});
        QCOMPARE(message, QStringLiteral("文件夹不存在"));
    }

    // A row whose copy folder is on a server shows its address; its 打开 says it cannot open it here
    // and hands nothing to the desktop.
    void remoteCopyRow()
    {
        QTemporaryDir tmp;
        const QString src = tmp.filePath(QStringLiteral("src"));
        QDir().mkpath(src);
        const QString address = QStringLiteral("sftp://me@nas:2222/srv/备份");
        const int id = insertTask(src, address);
        MainWindow w;
        QStringList paths;
        for (QLabel *l : tableOf(w)->cellWidget(0, columnOf(w, QStringLiteral("文件夹路径")))->findChildren<QLabel *>())
            paths << l->text();
        QCOMPARE(paths, (QStringList{QStringLiteral("源目录：") + src, QStringLiteral("备份到：") + address}));

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QString message;
        answerNextMessage(QStringLiteral("确定"), &message);
        buttons(w, id, QStringLiteral("文件夹路径")).at(1)->click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls, QList<QUrl>());
        QCOMPARE(message, QStringLiteral("远程文件夹不能在本机打开：") + address);
    }

    void cellCodes_data()
    {
        QTest::addColumn<QString>("cellKind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");   // enabled (and checked, for the radios) per control
        QTest::addColumn<int>("click");       // control clicked afterwards, -1 for none
        QTest::addColumn<QString>("afterClick");

        QTest::newRow("scan 1110, click 差异") << "scan" << "1110" << "1110" << 1 << "1011";
        QTest::newRow("scan 1011, click 全量") << "scan" << "1011" << "1011" << 0 << "1110";
        QTest::newRow("scan 1110, click 全量") << "scan" << "1110" << "1110" << 0 << "1110";
        QTest::newRow("scan 1100, click 全量") << "scan" << "1100" << "1100" << 0 << "1100";
        QTest::newRow("scan 0011, click 差异") << "scan" << "0011" << "0011" << 1 << "0011";
        QTest::newRow("scan unknown") << "scan" << "x" << "0011" << -1 << "";
        QTest::newRow("ops 11") << "ops" << "11" << "11" << -1 << "";
        QTest::newRow("ops 10") << "ops" << "10" << "10" << -1 << "";
        QTest::newRow("ops 01") << "ops" << "01" << "01" << -1 << "";
        QTest::newRow("ops 00") << "ops" << "00" << "00" << -1 << "";
        QTest::newRow("ops short") << "ops" << "1" << "00" << -1 << "";
        QTest::newRow("cancel 10") << "cancel" << "10" << "10" << -1 << "";
        QTest::newRow("cancel 01") << "cancel" << "01" << "01" << -1 << "";
        QTest::newRow("cancel 11") << "cancel" << "11" << "01" << -1 << "";
        QTest::newRow("settings 1") << "settings" << "1" << "1" << -1 << "";
        QTest::newRow("settings 0") << "settings" << "0" << "0" << -1 << "";
        QTest::newRow("settings 11") << "settings" << "11" << "0" << -1 << "";
    }

    void cellCodes()
    {
        QFETCH(QString, cellKind);
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QFETCH(int, click);
        QFETCH(QString, afterClick);

        const int id = insertTask(QStringLiteral("/src/a"), QStringLiteral("/copy/a"));
        MainWindow w;
        const auto flags = [&w]() {
            const TaskRecord &r = w.taskList().at(0);
            return QString::number(r.fullScan) + QString::number(r.diffScan);
        };
        const auto checkScan = [&](const QString &expected) {
            QCOMPARE(scanCode(w, id), expected);
            QCOMPARE(flags(), expected.mid(1, 1) + expected.mid(3, 1));
            const QList<QRadioButton *> pair = radios(w, id);
            QCOMPARE(pair.at(0)->text(), QStringLiteral("全量"));
            QCOMPARE(pair.at(1)->text(), QStringLiteral("差异"));
            for (QRadioButton *r : pair) {
                QCOMPARE(r->styleSheet(), r->isEnabled() ? QStringLiteral("color:#008000;") : QString());
                QCOMPARE(r->cursor().shape(), Qt::PointingHandCursor);
            }
        };

        if (cellKind == QLatin1String("scan")) {
            w.setScanModeCell(id, code);
            checkScan(shown);
            if (click >= 0) {
                radios(w, id).at(click)->click();
                checkScan(afterClick);
            }
            return;
        }

        QString label;
        QStringList texts;
        if (cellKind == QLatin1String("ops")) {
            w.setOperationButtons(id, code);
            label = QStringLiteral("操作");
            texts = QStringList{QStringLiteral("手动备份"), QStringLiteral("自动备份")};
        } else if (cellKind == QLatin1String("cancel")) {
            w.setCancelDeleteButtons(id, code);
            label = QStringLiteral("取消 / 删除");
            texts = QStringList{QStringLiteral("取消操作"), QStringLiteral("删除任务")};
        } else {
            w.setSettingsButton(id, code);
            label = QStringLiteral("设置");
            texts = QStringList{QStringLiteral("设置")};
        }
        const QList<QPushButton *> list = buttons(w, id, label);
        QCOMPARE(enabledCode(list), shown);
        QStringList seen;
        for (QPushButton *b : list) {
            seen << b->text();
            QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
            QVERIFY(b->minimumWidth() >= 60 && b->minimumHeight() >= 20);
        }
        QCOMPARE(seen, texts);
    }

    // Reports handled without a worker entry, as they are after a cancel: they change the row and
    // the stored last time only.
    void reports_data()
    {
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("timeStored");

        const QString running = QStringLiteral("|00|10|0|1110");
        QTest::newRow("first_bak") << QStringList{"first_bak"} << QStringLiteral("首次备份计算中") + running << false;
        QTest::newRow("update_md5") << QStringList{"update_md5"} << QStringLiteral("正在计算MD5") + running << false;
        QTest::newRow("computing") << QStringList{"computing"} << QStringLiteral("计算中") + running << false;
        QTest::newRow("in_backup") << QStringList{"first_bak", "computing", "in_backup"}
                                   << QStringLiteral("备份中") + running << false;
        QTest::newRow("manual pass") << QStringList{"first_bak", "computing", "in_backup", "bak_over"}
                                     << idleView(QStringLiteral("1110")) << true;
        QTest::newRow("recover alone") << QStringList{"recover"} << idleView(QStringLiteral("1100")) << false;
        QTest::newRow("first backup cancelled") << QStringList{"first_bak", "recover", "bak_over"}
                                                << idleView(QStringLiteral("1100")) << true;
        QTest::newRow("auto_running") << QStringList{"auto_running"} << QStringLiteral("自动备份中|11|01|1|1110") << false;
        QTest::newRow("one_time_over") << QStringList{"auto_running", "computing", "in_backup", "one_time_over"}
                                       << QStringLiteral("干一会歇一会") + running << true;
        QTest::newRow("automatic cancelled") << QStringList{"auto_running", "computing", "in_backup", "one_time_over",
                                                            "recover_auto"}
                                             << idleView(QStringLiteral("1011")) << true;
        QTest::newRow("automatic first backup cancelled")
            << QStringList{"auto_running", "first_bak", "recover", "one_time_over", "recover_auto"}
            << idleView(QStringLiteral("1011")) << true;
        QTest::newRow("unknown keyword") << QStringList{"computing", "signal_err"}
                                         << QStringLiteral("计算中") + running << false;
    }

    void reports()
    {
        QFETCH(QStringList, reports);
        QFETCH(QString, view);
        QFETCH(bool, timeStored);

        const int other = insertTask(QStringLiteral("/src/b"), QStringLiteral("/copy/b"));
        const int id = insertTask(QStringLiteral("/src/a"), QStringLiteral("/copy/a"));
        MainWindow w;
        const int before = static_cast<int>(nowSeconds());
        for (const QString &k : reports)
            w.runner().onWorkerStatus(id, k);
        const int after = static_cast<int>(nowSeconds());

        QCOMPARE(rowView(w, id), view);
        QCOMPARE(rowView(w, other), idleView(QStringLiteral("1110")));
        QCOMPARE(countText(w, id), QStringLiteral("0"));
        const int stored = storedLastTime(id);
        const int shown = w.taskList().at(w.rowOfTask(id)).lastTime;
        if (timeStored) {
            QVERIFY(stored >= before && stored <= after);
            QCOMPARE(shown, stored);
            QCOMPARE(itemText(w, id, QStringLiteral("上次备份时间")), formatSeconds(QStringLiteral("hh:mm:ss"), stored));
        } else {
            QCOMPARE(stored, 0);
            QCOMPARE(itemText(w, id, QStringLiteral("上次备份时间")), QStringLiteral("未备份"));
        }
        QCOMPARE(storedLastTime(other), 0);
    }

    void lastTimeText_data()
    {
        QTest::addColumn<int>("ago"); // -1: never backed up
        QTest::addColumn<QString>("format");
        QTest::newRow("never") << -1 << QString();
        QTest::newRow("just under a day") << 86398 << QStringLiteral("hh:mm:ss");
        QTest::newRow("a day") << 86400 << QStringLiteral("MM-dd hh:mm:ss");
        QTest::newRow("a year") << 365 * 86400 << QStringLiteral("MM-dd hh:mm:ss");
    }

    void lastTimeText()
    {
        QFETCH(int, ago);
        QFETCH(QString, format);
        const int id = insertTask(QStringLiteral("/src/a"), QStringLiteral("/copy/a"), 5000);
        MainWindow w;
        const int t = ago < 0 ? 0 : static_cast<int>(nowSeconds()) - ago;
        w.setLastTimeCell(id, t);
        QCOMPARE(itemText(w, id, QStringLiteral("上次备份时间")),
                 ago < 0 ? QStringLiteral("未备份") : formatSeconds(format, t));
        QCOMPARE(w.taskList().at(0).lastTime, t);
    }

    void columnWidths()
    {
        {
            MainWindow empty;
            empty.show();
            QHeaderView *header = tableOf(empty)->horizontalHeader();
            for (int c = 0; c < 9; ++c)
                QCOMPARE(header->sectionResizeMode(c), QHeaderView::Stretch);
        }

        insertTask(QStringLiteral("/src/a"), QStringLiteral("/copy/a"));
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QHeaderView *header = tableOf(w)->horizontalHeader();
        const int path = columnOf(w, QStringLiteral("文件夹路径"));
        const QList<int> others = {110, 90, 110, 100, 175, 175, 75, 75};
        for (int width : {1500, 1501, 1500}) {
            w.resize(width, 800);
            QTRY_COMPARE(w.width(), width);
            if (width <= 1500) {
                QCOMPARE(header->sectionResizeMode(path), QHeaderView::Interactive);
                QCOMPARE(header->sectionSize(path), 355);
            } else {
                QCOMPARE(header->sectionResizeMode(path), QHeaderView::Stretch);
            }
            for (int c = 1; c < 9; ++c) {
                QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
                QCOMPARE(header->sectionSize(c), others.at(c - 1));
            }
        }
    }

    // A screen reader reaches every control of a row from the table, named after what it does and
    // the task's note (else its source folder), and can press it.
    void accessibleRowControls()
    {
        QTemporaryDir tmp;
        const QString src = tmp.filePath(QStringLiteral("src"));
        makeTree(src);
        const int plain = insertTask(src, tmp.filePath(QStringLiteral("copy")));
        const int noted = insertTask(QStringLiteral("/src/noted"), QStringLiteral("/copy/noted"), 1000,
                                     QStringLiteral("照片"));
        MainWindow w;
        w.show();
        QAccessibleInterface *table = QAccessible::queryAccessibleInterface(tableOf(w));
        QCOMPARE(table->role(), QAccessible::Table);
        QCOMPARE(table->text(QAccessible::Name), QStringLiteral("备份任务"));
        // Cells keep their texts and headers, and every child is found again at its index.
        QVERIFY(table->tableInterface());
        QAccessibleInterface *state =
            table->tableInterface()->cellAt(w.rowOfTask(noted), columnOf(w, QStringLiteral("状态")));
        QCOMPARE(state->text(QAccessible::Name), QStringLiteral("空闲中"));
        QCOMPARE(state->tableCellInterface()->columnHeaderCells().at(0)->text(QAccessible::Name), QStringLiteral("状态"));
        QCOMPARE(state->tableCellInterface()->rowHeaderCells().at(0)->text(QAccessible::Name), QStringLiteral("1"));
        for (int i = 0; i < table->childCount(); ++i)
            QCOMPARE(table->indexOfChild(table->child(i)), i);

        const QStringList faults = accessibilityFaults(&w);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QMap<QString, QAccessibleInterface *> controls = controlsBelow(table);
        QStringList names;
        for (const QString &task : {QStringLiteral("照片"), src}) {
            for (const char *action : {"打开源目录", "打开备份目录", "全量扫描", "差异扫描", "手动备份", "自动备份",
                                       "取消操作", "删除任务", "设置"})
                names << QString::fromUtf8(action) + QStringLiteral("：") + task;
        }
        QCOMPARE(QStringList(controls.keys()), [&names]() { names.sort(); return names; }());

        QAccessibleInterface *manual = controls.value(QStringLiteral("手动备份：") + src);
        QVERIFY(manual->actionInterface());
        clock.letFilesAge(); // a pass leaves out entries born less than two seconds ago
        manual->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_VERIFY_WITH_TIMEOUT(storedLastTime(plain) > 0, passWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(w.runner().workerList().isEmpty(), passWaitMs);
        QCOMPARE(storedLastTime(noted), 1000);

        // The count button of a pass with changes is named too, with the count it shows.
        QTRY_VERIFY(controlsBelow(table).contains(QStringLiteral("4 项更新，查看：") + src));
        const QStringList after = accessibilityFaults(&w);
        QVERIFY2(after.isEmpty(), qPrintable(after.join(QLatin1Char('\n'))));
    }

    void websiteAction()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        MainWindow w;
        w.findChild<QAction *>(QStringLiteral("actOpenWebsite"))->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.urls.size(), 1);
        QVERIFY(!catcher.urls.at(0).host().isEmpty());
    }

    // A manual full pass, then a differential one, both from the row's controls.
    void manualPasses()
    {
        QTemporaryDir tmp;
        const QString src = tmp.filePath(QStringLiteral("src"));
        const QString dst = tmp.filePath(QStringLiteral("copy"));
        makeTree(src);
        QDir().mkpath(dst);
        const int id = insertTask(src, dst);
        clock.letFilesAge(); // a pass leaves out entries born less than two seconds ago
        MainWindow w;

        QPushButton *manual = buttons(w, id, QStringLiteral("操作")).at(0);
        manual->click();
        manual->click(); // before the first report: no second worker
        QCOMPARE(w.runner().workerList().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(w.runner().workerList().isEmpty(), passWaitMs);
        QTRY_COMPARE(itemText(w, id, QStringLiteral("状态")), QStringLiteral("空闲中"));

        QCOMPARE(rowView(w, id), idleView(QStringLiteral("1110")));
        const int first = storedLastTime(id);
        QVERIFY(first > 0);
        QCOMPARE(w.taskList().at(0).lastTime, first);
        QCOMPARE(itemText(w, id, QStringLiteral("上次备份时间")), formatSeconds(QStringLiteral("hh:mm:ss"), first));
        QCOMPARE(readFile(dst + QStringLiteral("/sub/c.txt")), QStringLiteral("gamma"));
        QCOMPARE(countText(w, id), QStringLiteral("4 查看"));
        QSet<QString> fullPaths;
        for (const QStringList &row : rowsShownByCountButton(w, id)) {
            QCOMPARE(row.at(1), QStringLiteral("全量备份"));
            fullPaths << row.at(0) + row.at(2);
        }
        QCOMPARE(fullPaths, (QSet<QString>{QStringLiteral("文件") + src + QStringLiteral("/a.txt"),
                                           QStringLiteral("文件") + src + QStringLiteral("/b.txt"),
                                           QStringLiteral("文件") + src + QStringLiteral("/sub/c.txt"),
                                           QStringLiteral("文件夹") + src + QStringLiteral("/sub")}));

        radios(w, id).at(1)->click();
        QCOMPARE(scanCode(w, id), QStringLiteral("1011"));
        writeFile(src + QStringLiteral("/b.txt"), "beta, longer now");
        writeFile(src + QStringLiteral("/d.txt"), "delta");
        clock.letFilesAge(); // a pass leaves out entries born less than two seconds ago
        buttons(w, id, QStringLiteral("操作")).at(0)->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.runner().workerList().isEmpty(), passWaitMs);
        QTRY_COMPARE(itemText(w, id, QStringLiteral("状态")), QStringLiteral("空闲中"));

        QCOMPARE(rowView(w, id), idleView(QStringLiteral("1011")));
        QVERIFY(storedLastTime(id) >= first);
        QCOMPARE(countText(w, id), QStringLiteral("2 查看"));
        QCOMPARE(rowsShownByCountButton(w, id),
                 (QList<QStringList>{{QStringLiteral("文件"), QStringLiteral("新增"), src + QStringLiteral("/d.txt")},
                                     {QStringLiteral("文件"), QStringLiteral("更新"), src + QStringLiteral("/b.txt")}}));
        QCOMPARE(readFile(dst + QStringLiteral("/b.txt")), QStringLiteral("beta, longer now"));
        QCOMPARE(readFile(dst + QStringLiteral("/d.txt")), QStringLiteral("delta"));
    }

    // Cancelling a manual pass at once: its last reports arrive after the worker is gone.
    void cancelManualPass()
    {
        QTemporaryDir tmp;
        const QString src = tmp.filePath(QStringLiteral("src"));
        makeTree(src);
        const int id = insertTask(src, tmp.filePath(QStringLiteral("copy")));
        MainWindow w;
        buttons(w, id, QStringLiteral("操作")).at(0)->click();
        w.runner().cancelTask(id);
        QVERIFY(w.runner().workerList().isEmpty());
        QTRY_VERIFY(storedLastTime(id) > 0);
        const QStringList view = rowView(w, id).split(QLatin1Char('|'));
        QCOMPARE(view.mid(0, 4).join(QLatin1Char('|')), QStringLiteral("空闲中|11|01|1"));
        // A stop inside the first snapshot forces the next pass to be full.
        QVERIFY(view.at(4) == QLatin1String("1110") || view.at(4) == QLatin1String("1100"));
        QCOMPARE(w.taskList().at(0).lastTime, storedLastTime(id));
    }

    // One automatic pass (the interval is long), then a cancel from the row.
    void automaticPass_data()
    {
        QTest::addColumn<int>("lastTime");
        QTest::addColumn<QString>("count");
        // Backed up before, with an empty snapshot: every path is new to the differential pass.
        QTest::newRow("backed up before") << 1000 << QStringLiteral("4 查看");
        // Never backed up: the first pass takes the snapshot, and finds nothing new.
        QTest::newRow("never backed up") << 0 << QStringLiteral("0");
    }

    void automaticPass()
    {
        QFETCH(int, lastTime);
        QFETCH(QString, count);
        QTemporaryDir tmp;
        const QString src = tmp.filePath(QStringLiteral("src"));
        const QString dst = tmp.filePath(QStringLiteral("copy"));
        makeTree(src);
        TaskSetting setting;
        setting.autoBak.hour = 1;
        const int id = insertTask(src, dst, lastTime, QString(), setting);
        // A task backed up before has its copy folder: a missing one is an unplugged drive.
        if (lastTime != 0)
            QDir().mkpath(dst);
        clock.letFilesAge(); // a pass leaves out entries born less than two seconds ago
        MainWindow w;

        buttons(w, id, QStringLiteral("操作")).at(1)->click();
        QCOMPARE(rowView(w, id), QStringLiteral("空闲中|00|10|1|0011"));
        QCOMPARE(w.runner().workerList().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(itemText(w, id, QStringLiteral("状态")), QStringLiteral("干一会歇一会"), passWaitMs);
        QCOMPARE(rowView(w, id), QStringLiteral("干一会歇一会|00|10|0|0011"));
        QCOMPARE(countText(w, id), count);
        const int passTime = storedLastTime(id);
        QVERIFY(passTime > 1000);
        QCOMPARE(w.taskList().at(0).lastTime, passTime);
        QCOMPARE(readFile(dst + QStringLiteral("/sub/c.txt")), QStringLiteral("gamma"));

        buttons(w, id, QStringLiteral("取消 / 删除")).at(0)->click();
        QVERIFY(w.runner().workerList().isEmpty());
        QTRY_COMPARE(rowView(w, id), idleView(QStringLiteral("1011")));
        QVERIFY(storedLastTime(id) >= passTime);
        QCOMPARE(countText(w, id), count);
    }

    void twoTasksAtOnce()
    {
        QTemporaryDir tmp;
        const QString srcA = tmp.filePath(QStringLiteral("srcA"));
        const QString srcB = tmp.filePath(QStringLiteral("srcB"));
        makeTree(srcA);
        writeFile(srcB + QStringLiteral("/only.txt"), "b");
        const int a = insertTask(srcA, tmp.filePath(QStringLiteral("copyA")));
        const int b = insertTask(srcB, tmp.filePath(QStringLiteral("copyB")));
        clock.letFilesAge(); // a pass leaves out entries born less than two seconds ago
        MainWindow w;
        buttons(w, a, QStringLiteral("操作")).at(0)->click();
        buttons(w, b, QStringLiteral("操作")).at(0)->click();
        QCOMPARE(w.runner().workerList().size(), 2);
        QVERIFY(workerRunsFor(w, a) && workerRunsFor(w, b));
        QTRY_VERIFY_WITH_TIMEOUT(w.runner().workerList().isEmpty(), passWaitMs);
        QTRY_VERIFY(rowView(w, a) == idleView(QStringLiteral("1110")) && rowView(w, b) == idleView(QStringLiteral("1110")));
        QCOMPARE(countText(w, a), QStringLiteral("4 查看"));
        QCOMPARE(countText(w, b), QStringLiteral("1 查看"));
        QVERIFY(storedLastTime(a) > 0 && storedLastTime(b) > 0);
        QCOMPARE(readFile(tmp.filePath(QStringLiteral("copyB/only.txt"))), QStringLiteral("b"));
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("copyB/a.txt"))));
    }

    void automaticStartsWithWindow()
    {
        QTemporaryDir tmp;
        makeTree(tmp.filePath(QStringLiteral("src")));
        TaskSetting onStart;
        onStart.autoBak.hour = 1;
        onStart.autoBak.whenStart = true;
        const QString src = tmp.filePath(QStringLiteral("src"));
        const int first = insertTask(src, tmp.filePath(QStringLiteral("c1")), 0, QString(), onStart);
        const int plain = insertTask(src, tmp.filePath(QStringLiteral("c2")));
        const int last = insertTask(src, tmp.filePath(QStringLiteral("c3")), 0, QString(), onStart);
        clock.letFilesAge(); // a pass leaves out entries born less than two seconds ago
        MainWindow w;

        // The upper row starts first.
        QCOMPARE(w.runner().workerList().size(), 2);
        QCOMPARE(w.runner().workerList().at(0).first, last);
        QCOMPARE(w.runner().workerList().at(1).first, first);
        QCOMPARE(rowView(w, first), QStringLiteral("空闲中|00|10|1|0011"));
        QCOMPARE(rowView(w, plain), idleView(QStringLiteral("1110")));
        QTRY_VERIFY_WITH_TIMEOUT(itemText(w, first, QStringLiteral("状态")) == QStringLiteral("干一会歇一会")
                                     && itemText(w, last, QStringLiteral("状态")) == QStringLiteral("干一会歇一会"),
                                 passWaitMs);

        // Quitting stops and releases every worker; a second stop finds nothing to do.
        w.runner().stopAllWorkers();
        QVERIFY(w.runner().workerList().isEmpty());
        w.runner().stopAllWorkers();
        QTRY_VERIFY(rowView(w, first) == idleView(QStringLiteral("1011")) && rowView(w, last) == idleView(QStringLiteral("1011")));
        QCOMPARE(rowView(w, plain), idleView(QStringLiteral("1110")));
    }

    // A task on times of day starts its run with the window even without 启动软件时开始自动备份, and with
    // nothing due makes no pass and leaves the task free; its path cell tells when the next is due.
    void timesOfDayStartWithWindow()
    {
        QTemporaryDir tmp;
        makeTree(tmp.filePath(QStringLiteral("src")));
        TaskSetting timed;
        timed.autoBak.times = {QTime(3, 0)};
        timed.autoBak.catchUp = false;
        const int id = insertTask(tmp.filePath(QStringLiteral("src")), tmp.filePath(QStringLiteral("copy")), 0, QString(), timed);
        MainWindow w;
        QCOMPARE(w.runner().workerList().size(), 1);
        QCOMPARE(w.runner().workerList().at(0).first, id);
        QTRY_VERIFY(!taskLockHeld(id));
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("copy"))));
        const QString tip = cell(w, id, QStringLiteral("文件夹路径"))->toolTip();
        QVERIFY2(tip.section(QLatin1Char('\n'), -1).startsWith(QStringLiteral("下次自动备份："))
                     && tip.endsWith(QStringLiteral(" 03:00（每天 03:00）")) && tip.contains(QStringLiteral("任务编号")),
                 qPrintable(tip));
        w.runner().stopAllWorkers();
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
