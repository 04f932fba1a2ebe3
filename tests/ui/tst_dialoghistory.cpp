// The "备份记录" dialog on a real task database: passes newest first, the items of the pass chosen with
// their reasons, the CSV export, and a task without a database.
#include "support/WindowSupport.h"
#include "ModalScript.h"

#include "engine/PassReport.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"
#include "ui/QWDialogHistory.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const int kTask = 3;

PassReport report(qint64 start, Outcome outcome)
{
    PassReport r;
    r.startTime = start;
    r.endTime = start + 75;
    r.outcome = outcome;
    r.kind = PassKind::Differential;
    r.newItems = 2;
    r.bytesCopied = 1500;
    return r;
}

// Three passes: a success, then one with warnings (items with quotes, commas, a line break and a
// formula-like name), then a failure, the newest.
void writeHistory()
{
    const QString connection = QStringLiteral("fill");
    openDatabase(taskDatabaseName(kTask), connection);
    createSnapshotTable(connection);
    PassReport succeeded = report(1000000, Outcome::Success);
    succeeded.skipped[SkipKind::Hidden] = 3;
    succeeded.skipped[SkipKind::Extension] = 1;
    storePassReport(succeeded, connection);
    PassReport warned = report(1000100, Outcome::Warning);
    warned.items = {{QStringLiteral("/src/say \"hi\", twice.txt"), Operation::Copy, Reason::Permission,
                     QStringLiteral("Permission denied")},
                    {QStringLiteral("/src/two\nlines"), Operation::Remove, Reason::Changed, QString()},
                    {QStringLiteral("=HYPERLINK(\"x\")"), Operation::Copy, Reason::Other, QStringLiteral("Input/output error")}};
    warned.failedCount = 1200; // more than the history keeps
    storePassReport(warned, connection);
    PassReport failed = report(1000200, Outcome::Failed);
    failed.failure = failureSentence(Reason::SourceMissing, QStringLiteral("/src"));
    failed.failureReason = Reason::SourceMissing;
    storePassReport(failed, connection);
    closeDatabase(connection);
}

QTableWidget *passTable(QWDialogHistory &d)
{
    return d.findChild<QTableWidget *>(QStringLiteral("passTable"));
}

QTableWidget *itemTable(QWDialogHistory &d)
{
    return d.findChild<QTableWidget *>(QStringLiteral("itemTable"));
}

QString summary(QWDialogHistory &d)
{
    return d.findChild<QLabel *>(QStringLiteral("passSummary"))->text();
}

} // namespace

class TestDialogHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init() { freshAppFolder(); }

    void passesNewestFirstWithTheirItems()
    {
        writeHistory();
        QWDialogHistory dialog(kTask, QStringLiteral("我的文档"));
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("备份记录（任务编号 %1）").arg(kTask));
        QTableWidget *passes = passTable(dialog);
        QCOMPARE(passes->rowCount(), 3);
        QCOMPARE(passes->item(0, 3)->text(), QStringLiteral("失败"));
        QCOMPARE(passes->item(1, 3)->text(), QStringLiteral("有警告"));
        QCOMPARE(passes->item(2, 3)->text(), QStringLiteral("成功"));
        QCOMPARE(passes->item(0, 0)->text(), formatSecondsText(1000200));
        QCOMPARE(passes->item(1, 1)->text(), QStringLiteral("1 分 15 秒"));
        QCOMPARE(passes->item(1, 8)->text(), QStringLiteral("1200"));
        // The newest is shown first: a failure with its sentence and no items.
        QVERIFY2(summary(dialog).contains(QStringLiteral("源目录不存在")), qPrintable(summary(dialog)));
        QCOMPARE(itemTable(dialog)->rowCount(), 0);
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("exportBtn"))->isEnabled());

        passes->setCurrentCell(1, 0);
        QTableWidget *items = itemTable(dialog);
        QCOMPARE(items->rowCount(), 3);
        QCOMPARE(items->item(0, 0)->text(), QStringLiteral("/src/say \"hi\", twice.txt"));
        QCOMPARE(items->item(0, 1)->text(), QStringLiteral("复制"));
        QCOMPARE(items->item(0, 2)->text(), QStringLiteral("权限不足（Permission denied）"));
        QCOMPARE(items->item(1, 1)->text(), QStringLiteral("删除"));
        QCOMPARE(items->item(1, 2)->text(), QStringLiteral("文件在备份时发生变化"));
        // Only the items kept are listed; the count is the true one.
        QVERIFY2(summary(dialog).contains(QStringLiteral("共 1200 个项目未备份")) && summary(dialog).contains(QStringLiteral("前 3 个")),
                 qPrintable(summary(dialog)));
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("exportBtn"))->isEnabled());

        // What the filters left out: counted in its column, said in the summary, no warning.
        QCOMPARE(passes->item(2, 9)->text(), QStringLiteral("4"));
        QCOMPARE(passes->item(1, 9)->text(), QStringLiteral("0"));
        passes->setCurrentCell(2, 0);
        QVERIFY2(summary(dialog).contains(QStringLiteral("按设置不备份：隐藏 3、扩展名 1")), qPrintable(summary(dialog)));
        QVERIFY(summary(dialog).contains(QStringLiteral("没有未备份的项目")));

        const QStringList faults = accessibilityFaults(&dialog);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The export: UTF-8 with a byte-order mark, every field quoted, quotes doubled, line ends CR LF,
    // and no field a spreadsheet would run as a formula.
    void exportsCsv()
    {
        writeHistory();
        QWDialogHistory dialog(kTask, QStringLiteral("任务"));
        dialog.choosePass(1);
        QTemporaryDir out;
        const QString path = out.filePath(QStringLiteral("未备份.csv"));
        ModalScript script;
        script.pick(path);
        dialog.findChild<QPushButton *>(QStringLiteral("exportBtn"))->click();
        QVERIFY(script.idle());
        QVERIFY2(script.take().contains(path), "the success message names the file");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString text = QString::fromUtf8(bytes.mid(3));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5); // header, three items, the empty rest after the last line end
        QCOMPARE(lines.at(0), QStringLiteral("\"路径\",\"操作\",\"原因\",\"系统错误\""));
        QCOMPARE(lines.at(1), QStringLiteral("\"/src/say \"\"hi\"\", twice.txt\",\"复制\",\"权限不足\",\"Permission denied\""));
        QCOMPARE(lines.at(2), QStringLiteral("\"/src/two\nlines\",\"删除\",\"文件在备份时发生变化\",\"\""));
        QCOMPARE(lines.at(3), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\",\"复制\",\"其他错误\",\"Input/output error\""));
        QCOMPARE(lines.at(4), QString());

        // A file that cannot be written says so, and leaves nothing.
        const QString blocked = out.filePath(QStringLiteral("no/such/folder/x.csv"));
        QVERIFY(!dialog.exportItems(blocked));
        QVERIFY(!QFile::exists(blocked));
    }

    // A task whose database is not there: no passes, and no file is made by looking.
    void taskWithoutDatabase()
    {
        QWDialogHistory dialog(kTask, QStringLiteral("任务"));
        QCOMPARE(passTable(dialog)->rowCount(), 0);
        QCOMPARE(summary(dialog), QStringLiteral("这个任务还没有备份记录。"));
        QVERIFY(!QFile::exists(taskDatabaseFile(kTask)));
    }

private:
    static QString formatSecondsText(qint64 seconds)
    {
        return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
};

QTEST_MAIN(TestDialogHistory)
#include "tst_dialoghistory.moc"
