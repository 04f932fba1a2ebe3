// The window and qinglange-cli on one task: the window refuses a task whose lock the tool holds and
// shows the tool's pass once it has ended, however short; the window's deletion and its automatic runs
// hold the lock only while they work. The tool is the built one, or a child of this executable named
// as the tool that only holds the lock; the tool's own side is tests/app/cli/tst_cli.
#include "support/LockHolder.h"
#include "support/MockClock.h"
#include "support/ToolRun.h"
#include "support/WindowSupport.h"

#include "common/Time.h"
#include "engine/PassReport.h"
#include "engine/TaskLock.h"
#include "engine/TaskRun.h"
#include "engine/TaskSetup.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/TaskTable.h"
#include "ui/MainWindow.h"
#include "ui/TaskRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

class TestWindowAndTool : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString cli;
    int taskId = 0;
    QString source;

    ToolRun run(const QStringList &args) { return runTool(cli, args); }
    static QList<QList<QByteArray>> items(const QByteArray &out) { return toolItems(out); }

    // A child of this executable holding the task's lock as the tool would: the lock names a holder by
    // its executable's name.
    bool startHolder(QProcess &child, int id)
    {
        const QString holder = tmp.filePath(QStringLiteral("bin/qinglange-cli"));
        if (!QFile::exists(holder)
            && !(QDir().mkpath(tmp.filePath(QStringLiteral("bin"))) && QFile::copy(QCoreApplication::applicationFilePath(), holder)))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldTaskVariable), QString::number(id));
        child.setProcessEnvironment(env);
        child.start(holder, {});
        return child.waitForReadyRead(10000) && child.readLine().trimmed() == "held";
    }

private slots:
    // A task with one earlier pass of the tool behind it.
    void initTestCase()
    {
        initTestEnvironment();
        const QString here = freshAppFolder();
        // Beside data/, the tool takes this folder for the application folder, as the window would.
        cli = here + QStringLiteral("/qinglange-cli");
        QFile::remove(cli);
        QVERIFY(QFile::copy(QStringLiteral(QINGLAN_CLI), cli));
        source = tmp.filePath(QStringLiteral("src"));
        writeFile(source + QStringLiteral("/a.txt"), "alpha");
        TaskRecord task;
        task.targetPath = source;
        task.savePath = tmp.filePath(QStringLiteral("copy"));
        openDatabase(kMainDatabase);
        QVERIFY(insertTask(task));
        taskId = findTaskRow(source, task.savePath).value(QStringLiteral("id")).toInt();
        const QString bak = taskDatabaseName(taskId);
        openDatabase(bak);
        QVERIFY(createSnapshotTable(bak));
        PassReport earlier;
        earlier.kind = PassKind::Full;
        earlier.outcome = Outcome::Success;
        earlier.endTime = qint64(nowSeconds()) - 60;
        earlier.startTime = earlier.endTime - 1;
        earlier.newItems = 1;
        QVERIFY(storePassReport(earlier, bak));
        closeDatabase(bak);
    }

    // The window refuses a task the tool runs, and shows the tool's pass once it has ended.
    void windowWhileTheToolRunsIt()
    {
        MainWindow window;
        QProcess tool;
        QVERIFY(startHolder(tool, taskId));

        QSignalSpy refused(&window.runner(), &TaskRunner::taskInUse);
        QString said;
        answerNextMessage(QStringLiteral("确定"), &said);
        window.runner().startManualBackup(taskId);
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(refused.at(0).at(1).toString(), QStringLiteral("qinglange-cli"));
        QVERIFY(window.runner().workerList().isEmpty());
        QTRY_VERIFY(said.contains(QStringLiteral("qinglange-cli")));
        // Nor is the task deleted under the tool's feet.
        said.clear();
        answerNextMessage(QStringLiteral("确定"), &said);
        window.deleteTask(taskId);
        QTRY_VERIFY(said.contains(QStringLiteral("请等它结束后再删除")));
        QVERIFY(window.rowOfTask(taskId) >= 0);

        // The tool's pass ends: its time and its report are stored, its lock let go. (The window has
        // shown the task's earlier pass by then.)
        QTRY_VERIFY(window.outcomeList().contains(taskId));
        window.changeWatcher().look();
        // After the tool's own passes, whose clock ran ahead.
        const int toolTime = int(nowSeconds()) + 60;
        QVERIFY(storeLastTime(taskId, toolTime));
        PassReport toolPass;
        toolPass.kind = PassKind::Differential;
        toolPass.outcome = Outcome::Warning;
        toolPass.startTime = toolTime - 5;
        toolPass.endTime = toolTime;
        toolPass.newItems = 2;
        toolPass.changedItems = 1;
        toolPass.failedCount = 1;
        toolPass.items = {{source + QStringLiteral("/a.txt"), Operation::Copy, Reason::Permission, QString()}};
        const QString bak = taskDatabaseName(taskId);
        openDatabase(bak);
        QVERIFY(storePassReport(toolPass, bak));
        closeDatabase(bak);
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(10000));
        QSignalSpy released(&window.changeWatcher(), &TaskChangeWatch::changedElsewhere);
        window.changeWatcher().look();
        QCOMPARE(released.size(), 1);
        const int row = window.rowOfTask(taskId);
        QCOMPARE(window.taskList().at(row).lastTime, toolTime);
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QCOMPARE(table->item(row, 1)->text(), formatSeconds(QStringLiteral("hh:mm:ss"), toolTime));
        QTRY_COMPARE(window.outcomeList().value(taskId).outcome, Outcome::Warning);
        QCOMPARE(window.outcomeList().value(taskId).endTime, qint64(toolTime));
        auto *count = qobject_cast<QLabel *>(table->cellWidget(row, 2));
        QVERIFY(count);
        QCOMPARE(count->text(), QStringLiteral("3"));
    }

    // A pass of the tool as short as a few tenths of a second shows in an open window within two
    // seconds of its end: its time, its count and its outcome.
    void windowShowsAShortPassOfTheTool()
    {
        TaskRecord small;
        small.targetPath = tmp.filePath(QStringLiteral("small"));
        small.savePath = tmp.filePath(QStringLiteral("small-copy"));
        writeFile(small.targetPath + QStringLiteral("/s.txt"), "small");
        const int id = createTask(small);
        QVERIFY(id > 0);
        const auto gone = qScopeGuard([id]() { deleteTaskRow(id); });
        MainWindow window;
        // As a window open for a while has: it has looked at the task before the tool runs.
        window.changeWatcher().look();
        const ToolRun pass = run({QStringLiteral("run"), QString::number(id)});
        QElapsedTimer sinceEnd;
        sinceEnd.start();
        QCOMPARE(pass.exitCode, 0);
        QCOMPARE(items(pass.out).at(0).at(1), QByteArray("1"));
        int stored = 0;
        for (const TaskRecord &t : loadTasks())
            stored = t.id == id ? t.lastTime : stored;
        QVERIFY(stored > 0);
        const int row = window.rowOfTask(id);
        QTRY_VERIFY_WITH_TIMEOUT(window.taskList().at(row).lastTime == stored && window.outcomeList().contains(id), 2000);
        qInfo("shown %lld ms after the end of the tool's pass of %s s", sinceEnd.elapsed(),
              items(pass.out).at(0).at(6).constData());
        QCOMPARE(window.outcomeList().value(id).outcome, Outcome::Success);
        auto *table = window.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QCOMPARE(table->item(row, 1)->text(), formatSeconds(QStringLiteral("hh:mm:ss"), stored));
        auto *count = qobject_cast<QLabel *>(table->cellWidget(row, 2));
        QVERIFY(count);
        QCOMPARE(count->text(), QStringLiteral("1"));
    }

    // The window's deletion holds the task's lock from its question on: the tool started while the
    // question is open is refused, and after the answer there is no task left for it.
    void deletionHoldsTheTask()
    {
        TaskRecord doomed;
        doomed.targetPath = tmp.filePath(QStringLiteral("doomed"));
        doomed.savePath = tmp.filePath(QStringLiteral("doomed-copy"));
        writeFile(doomed.targetPath + QStringLiteral("/d.txt"), "doomed");
        const int id = createTask(doomed);
        QVERIFY(id > 0 && QFile::exists(taskDatabaseFile(id)));
        MainWindow window;
        int during = -1;
        QString said;
        onNextModal([&](QWidget *question) {
            during = run({QStringLiteral("run"), QString::number(id)}).exitCode;
            answerNextMessage(QStringLiteral("确定"), &said);
            for (QAbstractButton *button : question->findChildren<QAbstractButton *>()) {
                if (button->text() == QStringLiteral("是"))
                    return button->click();
            }
        });
        window.deleteTask(id);
        QTRY_VERIFY(!said.isEmpty());
        QCOMPARE(during, 75);
        QCOMPARE(window.rowOfTask(id), -1);
        QVERIFY(!QFile::exists(taskDatabaseFile(id)));
        QCOMPARE(run({QStringLiteral("run"), QString::number(id)}).exitCode, 64);
    }

    // With an hourly automatic backup that starts with the window, the tool's run and restore get
    // through while the run rests, and are refused (75) while one of its passes runs.
    void toolBetweenTheWindowsAutomaticPasses()
    {
        MockClock clock; // the window's: the hour passes by moving it
        const QString hourlySource = tmp.filePath(QStringLiteral("hourly"));
        writeFile(hourlySource + QStringLiteral("/h.txt"), "hourly");
        TaskRecord hourly;
        hourly.targetPath = hourlySource;
        hourly.savePath = tmp.filePath(QStringLiteral("hourly-copy"));
        hourly.setting.autoBak.hour = 1;
        hourly.setting.autoBak.minute = 0;
        hourly.setting.autoBak.second = 0;
        hourly.setting.autoBak.whenStart = true;
        const int id = createTask(hourly);
        QVERIFY(id > 0);
        const auto gone = qScopeGuard([id]() { deleteTaskRow(id); });
        clock.letFilesAge();
        const QString out = tmp.filePath(QStringLiteral("hourly-out"));
        const QStringList restore{QStringLiteral("restore"), QString::number(id), QStringLiteral("h.txt"),
                                  QStringLiteral("--to"), out, QStringLiteral("--existing"), QStringLiteral("replace")};
        const QStringList diff{QStringLiteral("run"), QString::number(id), QStringLiteral("--diff")};

        MainWindow window;
        QCOMPARE(window.runner().workerList().size(), 1);
        TaskRun *automatic = window.runner().workerList().at(0).second;
        QSignalSpy rests(automatic, &TaskRun::passEnded);
        QVERIFY(rests.wait(60000));
        QVERIFY(automatic->isRunning());
        QCOMPARE(run(restore).exitCode, 0);
        QCOMPARE(fileContent(out + QStringLiteral("/h.txt")), QByteArray("hourly"));
        QCOMPARE(run(diff).exitCode, 0);

        // The next pass is held at its comparison until the tool has been refused.
        QSemaphore comparing;
        QSemaphore goOn;
        connect(automatic->worker(), &WorkerBackup::signalRet, automatic->worker(), [&](const MysignalRetType &s) {
            if (s.keyword == QLatin1String("computing")) {
                comparing.release();
                goOn.tryAcquire(1, 120000);
            }
        }, Qt::DirectConnection);
        clock.advance(3600 * 1000);
        QVERIFY(comparing.tryAcquire(1, 60000));
        const ToolRun refusedRun = run(diff);
        const ToolRun refusedRestore = run(restore);
        goOn.release();
        QCOMPARE(refusedRun.exitCode, 75);
        QVERIFY2(refusedRun.err.contains(QStringLiteral("is in use by the QingLanGe Backup window")), qPrintable(refusedRun.err));
        QCOMPARE(refusedRestore.exitCode, 75);
        QVERIFY(rests.wait(60000));
        QCOMPARE(run(diff).exitCode, 0);
        QVERIFY(automatic->isRunning());
        window.runner().cancelTask(id);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kHoldTaskVariable)) {
        QCoreApplication app(argc, argv);
        return holdTaskLock();
    }
    QApplication app(argc, argv);
    TestWindowAndTool test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowandtool.moc"
