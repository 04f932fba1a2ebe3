// What the window tells of a task's passes: the outcome under the last backup time (text, colour,
// tool tip with the failure's sentence), the way from it and from the path cell to the history, the
// progress in the state cell, the last outcome again after a restart, the tray's tool tip, and which
// passes get a notice.
#include "support/MockClock.h"
#include "support/TaskTableCells.h"
#include "support/TestSupport.h"
#include "ModalScript.h"

#include "common/AppConstants.h"
#include "common/Time.h"
#include "engine/PassReport.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/Sql.h"
#include "ui/MainWindow.h"
#include "ui/PassNotices.h"
#include "ui/QWDialogHistory.h"
#include "ui/RowDelegates.h"
#include "ui/RowLook.h"

#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const int passWaitMs = 60000;

int insertTask(const QString &target, const QString &save, int lastTime = 0, const TaskSetting &setting = TaskSetting())
{
    openDatabase(QStringLiteral("main"));
    execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting, lastTime) values(?, ?, ?, ?, ?)"),
            QStringLiteral("main"), {target, save, QString(), settingToJson(setting), lastTime});
    const int id = queryOne(QStringLiteral("select max(id) as id from task"), QStringLiteral("main"))
                       .value(QStringLiteral("id"))
                       .toInt();
    const QString bak = taskDatabaseName(id);
    openDatabase(bak);
    createSnapshotTable(bak);
    closeDatabase(bak);
    return id;
}

QTableWidgetItem *itemOf(MainWindow &w, int id, const QString &label)
{
    return tableOf(w)->item(w.rowOfTask(id), columnOf(w, label));
}

QRect cellRect(MainWindow &w, int id, const QString &label)
{
    return tableOf(w)->visualRect(tableOf(w)->model()->index(w.rowOfTask(id), columnOf(w, label)));
}

// Whether some pixel of the rect is painted close to colour.
bool paints(const QImage &image, const QRect &rect, const QColor &colour)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

} // namespace

class TestPassOutcome : public QObject
{
    Q_OBJECT

    MockClock clock;

    // A task backed up before, over a source that is not there: its manual pass fails.
    int failingTask(QTemporaryDir &tmp)
    {
        writeFile(tmp.filePath(QStringLiteral("copy/a.txt")), "a");
        return insertTask(tmp.filePath(QStringLiteral("gone")), tmp.filePath(QStringLiteral("copy")), 1000);
    }

    void runManualPass(MainWindow &w, int id)
    {
        w.runner().startManualBackup(id);
        QTRY_VERIFY_WITH_TIMEOUT(w.runner().workerList().isEmpty(), passWaitMs);
        QTRY_COMPARE(itemOf(w, id, QStringLiteral("状态"))->text(), QStringLiteral("空闲中"));
    }

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init() { freshAppFolder(); }

    // After a failed pass the row says so under the time, in text and colour; the tool tip gives the
    // sentence; the time keeps its meaning.
    void failedPassShowsOnTheRow()
    {
        QTemporaryDir tmp;
        const int id = failingTask(tmp);
        MainWindow w;
        w.resize(1400, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        runManualPass(w, id);

        QTableWidgetItem *last = itemOf(w, id, QStringLiteral("上次备份时间"));
        QCOMPARE(last->data(rowrole::outcome).toInt(), int(Outcome::Failed));
        QCOMPARE(last->text(), formatSeconds(QStringLiteral("hh:mm:ss"), w.taskList().at(0).lastTime));
        QVERIFY(last->data(Qt::AccessibleTextRole).toString().endsWith(QStringLiteral("失败")));
        QVERIFY2(last->toolTip().contains(QStringLiteral("源目录不存在")) && last->toolTip().contains(tmp.filePath(QStringLiteral("gone"))),
                 qPrintable(last->toolTip()));
        QCOMPARE(w.outcomeList().value(id).outcome, Outcome::Failed);
        QVERIFY(last->toolTip().contains(QStringLiteral("上次成功备份：从未成功")));

        // The second line is painted in the outcome's colour.
        const QImage shot = tableOf(w)->viewport()->grab().toImage();
        const QRect cell = cellRect(w, id, QStringLiteral("上次备份时间"));
        QVERIFY(paints(shot, cell.adjusted(0, cell.height() / 2, 0, 0), outcomeColor(Outcome::Failed)));
        QVERIFY(!paints(shot, cell.adjusted(0, 0, 0, -cell.height() / 2), outcomeColor(Outcome::Failed)));
    }

    // A click on the outcome line opens the task's history; one on the time does not. The path cell's
    // menu has "备份记录" too.
    void waysToTheHistory()
    {
        QTemporaryDir tmp;
        const int id = failingTask(tmp);
        MainWindow w;
        w.resize(1400, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        runManualPass(w, id);
        const QRect cell = cellRect(w, id, QStringLiteral("上次备份时间"));

        int opened = 0;
        const auto expectHistory = [&](ModalScript &script) {
            script.onDialog([&](QDialog *d) {
                auto *history = qobject_cast<QWDialogHistory *>(d);
                QVERIFY(history);
                QCOMPARE(history->findChild<QTableWidget *>(QStringLiteral("passTable"))->rowCount(), 1);
                ++opened;
                d->reject();
            });
        };
        {
            ModalScript script;
            expectHistory(script);
            QTest::mouseClick(tableOf(w)->viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), cell.bottom() - 8));
            QTRY_COMPARE(opened, 1);
        }
        {
            ModalScript script;
            QTest::mouseClick(tableOf(w)->viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), cell.top() + 8));
            QTest::qWait(100);
            QCOMPARE(opened, 1);
        }
        {
            ModalScript script;
            QStringList entries;
            script.onMenu([&](QMenu *m) {
                for (QAction *a : m->actions())
                    entries << a->text();
                m->setActiveAction(m->actions().first());
                QTest::keyClick(m, Qt::Key_Return);
            });
            expectHistory(script);
            emit tableOf(w)->customContextMenuRequested(cellRect(w, id, QStringLiteral("文件夹路径")).center());
            QTRY_COMPARE(opened, 2);
            QCOMPARE(entries, (QStringList{QStringLiteral("备份记录"), QStringLiteral("恢复文件"), QStringLiteral("校验备份")}));
        }
    }

    // A pass that held its deletions back: the path cell's menu offers "确认删除", which the task's
    // next pass takes; its end takes the confirmation back.
    void confirmDeletionsFromTheRow()
    {
        const int id = insertTask(QStringLiteral("/src/held"), QStringLiteral("/copy/held"), 1000);
        MainWindow w;
        w.resize(1400, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto confirmed = [&w, id]() {
            for (const TaskRecord &t : w.taskList()) {
                if (t.id == id)
                    return t.allowDeletions;
            }
            return false;
        };
        const auto menu = [&](bool choose) -> QStringList {
            ModalScript script;
            QStringList entries;
            bool shown = false;
            script.onMenu([&](QMenu *m) {
                for (QAction *a : m->actions())
                    entries << a->text();
                shown = true;
                if (choose && m->actions().size() == 4)
                    m->setActiveAction(m->actions().last());
                else
                    m->setActiveAction(nullptr);
                QTest::keyClick(m, choose ? Qt::Key_Return : Qt::Key_Escape);
            });
            emit tableOf(w)->customContextMenuRequested(cellRect(w, id, QStringLiteral("文件夹路径")).center());
            return QTest::qWaitFor([&shown]() { return shown; }) ? entries : QStringList{QStringLiteral("<no menu>")};
        };
        QCOMPARE(menu(false), (QStringList{QStringLiteral("备份记录"), QStringLiteral("恢复文件"), QStringLiteral("校验备份")}));
        PassReport held;
        held.outcome = Outcome::Warning;
        held.warning = QStringLiteral("将从副本删除 12 项（80%），已暂停删除，请确认");
        emit w.runner().passReported(id, held);
        QCOMPARE(menu(true), (QStringList{QStringLiteral("备份记录"), QStringLiteral("恢复文件"), QStringLiteral("校验备份"),
                                          QStringLiteral("确认删除")}));
        QTRY_VERIFY(confirmed());
        QVERIFY(itemOf(w, id, QStringLiteral("上次备份时间"))->toolTip().contains(held.warning));
        PassReport done;
        emit w.runner().passReported(id, done);
        QVERIFY(!confirmed());
    }

    // While a pass runs the state keeps its text and adds how far it is, with a bar and a tool tip;
    // once idle again, none of it, and a late report changes nothing.
    void progressOnTheStateCell()
    {
        const int id = insertTask(QStringLiteral("/src/a"), QStringLiteral("/copy/a"), 1000);
        MainWindow w;
        w.runner().onWorkerStatus(id, QStringLiteral("computing"));
        w.runner().onWorkerStatus(id, QStringLiteral("in_backup"));
        PassProgress p;
        p.phase = Phase::Copying;
        p.itemsDone = 37;
        p.itemsTotal = 100;
        p.bytesDone = 37000000;
        p.bytesTotal = 100000000;
        p.current = QStringLiteral("/src/a/big.iso");
        emit w.runner().progressChanged(id, p);
        QTableWidgetItem *state = itemOf(w, id, QStringLiteral("状态"));
        QCOMPARE(state->text(), QStringLiteral("备份中 37%"));
        QCOMPARE(state->data(rowrole::fraction).toDouble(), 0.37);
        const QString tip = state->toolTip();
        for (const QString &part : {QStringLiteral("正在复制"), QStringLiteral("文件：37 / 100"),
                                    QStringLiteral("大小：37.0 MB / 100.0 MB"), QStringLiteral("当前：/src/a/big.iso")})
            QVERIFY2(tip.contains(part), qPrintable(tip));
        // A phase without totals shows no percentage.
        p.phase = Phase::Redundant;
        p.itemsTotal = p.bytesTotal = 0;
        emit w.runner().progressChanged(id, p);
        QCOMPARE(state->text(), QStringLiteral("备份中"));
        QVERIFY(!state->data(rowrole::fraction).isValid());

        w.runner().onWorkerStatus(id, QStringLiteral("bak_over"));
        p.phase = Phase::Copying;
        p.itemsTotal = 100;
        emit w.runner().progressChanged(id, p);
        state = itemOf(w, id, QStringLiteral("状态"));
        QCOMPARE(state->text(), QStringLiteral("空闲中"));
        QVERIFY(!state->data(rowrole::fraction).isValid());
        QVERIFY(state->toolTip().isEmpty());
    }

    // The row shows the last outcome from the task's history when the window starts.
    void lastOutcomeAfterRestart()
    {
        const int id = insertTask(QStringLiteral("/src/a"), QStringLiteral("/copy/a"), 1000);
        const int untouched = insertTask(QStringLiteral("/src/b"), QStringLiteral("/copy/b"), 1000);
        QFile::remove(taskDatabaseFile(untouched));
        PassReport succeeded;
        succeeded.startTime = 400;
        succeeded.endTime = 500;
        PassReport r;
        r.startTime = 900;
        r.endTime = 1000;
        r.outcome = Outcome::Warning;
        r.failedCount = 4;
        r.skipped[SkipKind::Hidden] = 2;
        r.skipped[SkipKind::Shortcut] = 1;
        const QString connection = QStringLiteral("fill");
        openDatabase(taskDatabaseName(id), connection);
        QVERIFY(storePassReport(succeeded, connection));
        QVERIFY(storePassReport(r, connection));
        closeDatabase(connection);

        MainWindow w;
        QTRY_COMPARE(itemOf(w, id, QStringLiteral("上次备份时间"))->data(rowrole::outcome).toInt(), int(Outcome::Warning));
        const QString tip = itemOf(w, id, QStringLiteral("上次备份时间"))->toolTip();
        QVERIFY(tip.contains(QStringLiteral("4 个项目未备份")));
        // What the filters left out is no warning, but it is said; and when the copy was last complete.
        QVERIFY2(tip.contains(QStringLiteral("按设置不备份：隐藏 2、快捷方式 1")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("上次成功备份：") + formatSeconds(QStringLiteral("yyyy-MM-dd hh:mm:ss"), 500)),
                 qPrintable(tip));
        QVERIFY(!itemOf(w, untouched, QStringLiteral("上次备份时间"))->data(rowrole::outcome).isValid());
        // A task database that is not there is not made by looking.
        QVERIFY(!QFile::exists(taskDatabaseFile(untouched)));
    }

    // The tray's tool tip names the tasks whose pass runs, with what each does; an automatic run
    // that rests between its passes runs none. Without any, the application.
    void trayTipSumsTheRunningTasks()
    {
        QTemporaryDir tmp;
        writeFile(tmp.filePath(QStringLiteral("src/a.txt")), "a");
        TaskSetting setting;
        setting.autoBak.hour = 1;
        const int id = insertTask(tmp.filePath(QStringLiteral("src")), tmp.filePath(QStringLiteral("copy")), 0, setting);
        clock.letFilesAge();
        MainWindow w;
        const QString name = AppConstants(QStringLiteral("appName"));
        QCOMPARE(w.tray()->toolTip(), name);
        // The tool tip as each activity of the row is shown.
        QList<QPair<RowActivity, QString>> tips;
        connect(&w.runner(), &TaskRunner::rowChanged, this, [&](int, const RowState &s) {
            if (s.activity)
                tips.append({*s.activity, w.tray()->toolTip()});
        });
        w.runner().startAutoBackup(id);
        QTRY_VERIFY_WITH_TIMEOUT(!tips.isEmpty() && tips.last().first == RowActivity::AutoResting, passWaitMs);
        bool computing = false;
        for (const auto &tip : std::as_const(tips)) {
            if (tip.first != RowActivity::Computing)
                continue;
            computing = true;
            QVERIFY(tip.second.startsWith(name + QStringLiteral(" — 1 个任务运行中")));
            QVERIFY(tip.second.contains(tmp.filePath(QStringLiteral("src")) + QStringLiteral("：计算中")));
        }
        QVERIFY(computing);
        QCOMPARE(tips.last().second, name);
        w.runner().cancelTask(id);
        QTRY_COMPARE(w.tray()->toolTip(), name);
    }

    // Warnings get a notice once per task, until a pass of it succeeds; a failure gets one whenever
    // it follows any other outcome (a standing warning once hid a failure that followed it).
    void noticesOfWarningsAndFailures()
    {
        PassNotices n;
        QVERIFY(n.take(1, Outcome::Warning));
        QVERIFY(!n.take(1, Outcome::Warning));
        QVERIFY(n.take(1, Outcome::Failed)); // after a warning
        QVERIFY(!n.take(1, Outcome::Failed));
        QVERIFY(!n.take(1, Outcome::Warning));
        QVERIFY(n.take(1, Outcome::Failed));
        QVERIFY(!n.take(1, Outcome::Cancelled));
        QVERIFY(n.take(1, Outcome::Failed)); // after a cancelled pass
        QVERIFY(!n.take(1, Outcome::Success));
        QVERIFY(n.take(1, Outcome::Failed));
        QVERIFY(!n.take(2, Outcome::Cancelled));
        QVERIFY(!n.take(2, Outcome::Success));
        QVERIFY(n.take(2, Outcome::Warning));
        QCOMPARE(n.lastTask(), 2);
        // The outcome the history had before this session counts as the one before.
        n.know(3, Outcome::Failed);
        QVERIFY(!n.take(3, Outcome::Failed));
        n.know(4, Outcome::Warning);
        QVERIFY(n.take(4, Outcome::Failed));
        QCOMPARE(n.lastTask(), 4);

        PassReport warned;
        warned.outcome = Outcome::Warning;
        warned.failedCount = 7;
        QCOMPARE(PassNotices::title(warned), QStringLiteral("备份有警告"));
        QVERIFY(PassNotices::message(QStringLiteral("照片"), warned).contains(QStringLiteral("“照片”")));
        QVERIFY(PassNotices::message(QStringLiteral("照片"), warned).contains(QStringLiteral("7 个项目未备份")));
        PassReport failed;
        failed.outcome = Outcome::Failed;
        failed.failure = failureSentence(Reason::CopyMissing, QStringLiteral("/media/usb"));
        QCOMPARE(PassNotices::title(failed), QStringLiteral("备份失败"));
        QVERIFY(PassNotices::message(QStringLiteral("/home/a"), failed).contains(failed.failure));
        // Deletions held back: the sentence, and where to confirm them.
        PassReport held;
        held.outcome = Outcome::Warning;
        held.warning = QStringLiteral("将从副本删除 12 项（80%），已暂停删除，请确认");
        const QString said = PassNotices::message(QStringLiteral("照片"), held);
        QVERIFY2(said.contains(held.warning) && said.contains(QStringLiteral("“确认删除”")), qPrintable(said));
        QVERIFY(!said.contains(QStringLiteral("个项目未备份")));
    }

    // A task with automatic backup that has had no success for the days set is told of, at most once
    // a day; 0 days tells nothing.
    void noticeOfNoSuccessForDays()
    {
        constexpr qint64 day = 86400;
        const qint64 now = 1800000000;
        PassNotices n;
        QVERIFY(!n.takeStale(1, now - 6 * day, now, 7));
        QVERIFY(n.takeStale(1, now - 7 * day, now, 7));
        QCOMPARE(n.lastTask(), 1);
        QVERIFY(!n.takeStale(1, now - 7 * day, now + day - 1, 7));
        QVERIFY(n.takeStale(1, now - 7 * day, now + day, 7));
        QVERIFY(!n.takeStale(2, now - 100 * day, now, 0));
        QVERIFY(!n.takeStale(2, 0, now, 7)); // no success known
        QVERIFY(PassNotices::staleMessage(QStringLiteral("文档"), 7, now - 8 * day).contains(QStringLiteral("“文档”")));
    }
};

QTEST_MAIN(TestPassOutcome)
#include "tst_passoutcome.moc"
