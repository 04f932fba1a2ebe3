// The 校验备份 dialog on a real backup: a damaged copy is named in the message and mended, the verify
// is in the history, and a task the tool holds is refused.
#include "support/MockClock.h"
#include "support/WindowSupport.h"

#include "engine/PassReport.h"
#include "engine/TaskLock.h"
#include "engine/WorkerBackup.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "ui/QWDialogVerify.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestDialogVerify : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    TaskRecord task;

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
        task.id = 4;
        task.targetPath = tmp.filePath(QStringLiteral("src"));
        task.savePath = tmp.filePath(QStringLiteral("copy"));
        writeFile(task.targetPath + QStringLiteral("/a.txt"), "alpha");
        writeFile(task.targetPath + QStringLiteral("/sub/b.txt"), "beta");
        {
            const DatabaseHandle setup(taskDatabaseName(task.id), QStringLiteral("setup"));
            QVERIFY(createSnapshotTable(setup.connection()));
        }
        MockClock clock;
        clock.letFilesAge();
        WorkerBackup worker;
        worker.setTask(task);
        worker.start();
        worker.wait();
        QCOMPARE(worker.passReport().outcome, Outcome::Success);
    }

    void damagedCopyIsNamedAndMended()
    {
        QFile copy(task.savePath + QStringLiteral("/sub/b.txt"));
        QVERIFY(copy.open(QIODevice::ReadWrite));
        copy.write("B");
        copy.close();
        QWDialogVerify dialog(task, QStringLiteral("照片"));
        QString said;
        answerNextMessage(QStringLiteral("确定"), &said);
        dialog.findChild<QPushButton *>(QStringLiteral("verifyStartBtn"))->click();
        QTRY_VERIFY(!said.isEmpty());
        QVERIFY2(said.contains(QStringLiteral("发现 1 个问题")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("副本已损坏，已从源文件重新复制")), qPrintable(said));
        QVERIFY(said.contains(QStringLiteral("sub/b.txt")));
        QCOMPARE(fileContent(task.savePath + QStringLiteral("/sub/b.txt")), QByteArray("beta"));
        QVERIFY(!dialog.isVerifying());

        const DatabaseHandle history(taskDatabaseName(task.id), QStringLiteral("check"));
        const auto reports = loadPassReports(history.connection());
        QCOMPARE(reports.first().second.kind, PassKind::Verify);
        QCOMPARE(reports.first().second.outcome, Outcome::Warning);
    }

    void taskInUseIsRefused()
    {
        TaskLock held(task.id);
        QVERIFY(held.tryLock());
        QWDialogVerify dialog(task, QStringLiteral("照片"));
        QString said;
        answerNextMessage(QStringLiteral("确定"), &said);
        dialog.startVerify();
        QTRY_VERIFY(said.contains(QStringLiteral("请等它结束后再校验")));
        QVERIFY(!dialog.isVerifying());
    }
};

QTEST_MAIN(TestDialogVerify)
#include "tst_dialogverify.moc"
