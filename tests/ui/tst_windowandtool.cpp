// The window and qinglange-cli on one task: the window refuses a task whose lock the tool holds, and
// shows the tool's pass once it has ended. The tool here is a child of this executable, named as the
// tool, that only holds the lock; the tool's own side is tests/app/cli/tst_cli.
#include "support/WindowSupport.h"

#include "common/Time.h"
#include "engine/PassReport.h"
#include "engine/TaskLock.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "store/TaskTable.h"
#include "ui/MainWindow.h"
#include "ui/TaskRunner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

const char kHoldVariable[] = "QINGLAN_TEST_HOLD_TASK";

// The child's part, run from a copy of this executable named as the tool: holds the task's lock until
// its input closes.
int holdLockAsTheTool()
{
    TaskLock lock(qEnvironmentVariableIntValue(kHoldVariable));
    std::printf("%s\n", lock.tryLock() ? "held" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

class TestWindowAndTool : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    int taskId = 0;
    QString source;

    // A child of this executable holding the task's lock as the tool would: the lock names a holder by
    // its executable's name.
    bool startHolder(QProcess &child, int id)
    {
        const QString holder = tmp.filePath(QStringLiteral("bin/qinglange-cli"));
        if (!QFile::exists(holder)
            && !(QDir().mkpath(tmp.filePath(QStringLiteral("bin"))) && QFile::copy(QCoreApplication::applicationFilePath(), holder)))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldVariable), QString::number(id));
        child.setProcessEnvironment(env);
        child.start(holder, {});
        return child.waitForReadyRead(10000) && child.readLine().trimmed() == "held";
    }

private slots:
    // A task with one earlier pass of the tool behind it.
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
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
        // shown the task's earlier pass, stored before it opened, by then.)
        QTRY_VERIFY(window.outcomeList().contains(taskId));
        window.lockWatcher().look();
        const int toolTime = int(nowSeconds()) + 1;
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
        QSignalSpy released(&window.lockWatcher(), &TaskLockWatch::releasedElsewhere);
        window.lockWatcher().look();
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
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kHoldVariable)) {
        QCoreApplication app(argc, argv);
        return holdLockAsTheTool();
    }
    QApplication app(argc, argv);
    TestWindowAndTool test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowandtool.moc"
