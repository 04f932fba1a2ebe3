// What automatic passes that find nothing write, as the window runs them (its connection to
// data/main.db open throughout, the run owner storing the history entry and the last backup time as
// each pass ends): those two, and no more than one sync of the disk a pass. Syncs are counted by a file
// layer under SQLite that passes every call on to the system's own. And the same pass in a process of
// its own, the command-line tool's, whose connections all close at its end: no sync of a database
// (strace counts the process's syncs), and the next process reads what it wrote.
#include "support/MockClock.h"
#include "support/TestSupport.h"
#include "support/ToolRun.h"

#include "engine/TaskRun.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/HistoryTable.h"
#include "store/SnapshotTable.h"
#include "store/TaskTable.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <map>
#include <mutex>

namespace {

std::atomic<int> syncs{0};
sqlite3_vfs *systemVfs = nullptr;
sqlite3_vfs countingVfs;

// The system's methods of each kind of file, with xSync counted.
std::mutex methodsLock;
std::map<const sqlite3_io_methods *, sqlite3_io_methods> counted;
std::map<const sqlite3_io_methods *, const sqlite3_io_methods *> original;

int countedSync(sqlite3_file *file, int flags)
{
    ++syncs;
    std::lock_guard<std::mutex> hold(methodsLock);
    return original.at(file->pMethods)->xSync(file, flags);
}

int countingOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    const int rc = systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
    if (rc != SQLITE_OK || !file->pMethods)
        return rc;
    std::lock_guard<std::mutex> hold(methodsLock);
    const sqlite3_io_methods *real = file->pMethods;
    auto it = counted.find(real);
    if (it == counted.end()) {
        sqlite3_io_methods copy = *real;
        copy.xSync = countedSync;
        it = counted.emplace(real, copy).first;
        original.emplace(&it->second, real);
    }
    file->pMethods = &it->second;
    return rc;
}

void installCountingVfs()
{
    systemVfs = sqlite3_vfs_find(nullptr);
    countingVfs = *systemVfs;
    countingVfs.zName = "counting";
    countingVfs.xOpen = countingOpen;
    sqlite3_vfs_register(&countingVfs, 1);
}

// A task of 20 small files in four folders below dir, in table task (through the connection "main")
// and with an empty snapshot table; its id is 0 when it could not be made.
TaskRecord taskOfTwentyFiles(const QTemporaryDir &dir)
{
    TaskRecord task;
    task.targetPath = dir.filePath(QStringLiteral("src"));
    task.savePath = dir.filePath(QStringLiteral("copy"));
    for (int i = 0; i < 20; ++i)
        writeFile(task.targetPath + QStringLiteral("/d%1/f%2.txt").arg(i % 4).arg(i), QByteArray(100 + i, 'x'));
    if (!insertTask(task))
        return TaskRecord();
    task = taskFromRow(findTaskRow(task.targetPath, task.savePath));
    const bool made = openDatabase(taskDatabaseName(task.id), QStringLiteral("setup")).isOpen()
        && createSnapshotTable(QStringLiteral("setup"));
    closeDatabase(QStringLiteral("setup"));
    if (!made)
        task.id = 0;
    return task;
}

// What a task's database holds after its passes, read on a connection of its own: the history's
// passes, newest first (none when it cannot be read), and the snapshot's file rows (-1 likewise).
struct Recorded {
    QList<HistoryPassRow> history;
    int fileRows = -1;
};

Recorded recordedOf(int taskId)
{
    Recorded r;
    if (openDatabase(taskDatabaseName(taskId), QStringLiteral("check")).isOpen()
        && loadPassHistory(r.history, QStringLiteral("check"))) {
        const QVariantMap n = queryOne(QStringLiteral("select count(*) as n from main where type = 'file'"),
                                       QStringLiteral("check"));
        r.fileRows = n.isEmpty() ? -1 : n.value(QStringLiteral("n")).toInt();
    }
    closeDatabase(QStringLiteral("check"));
    return r;
}

} // namespace

class TestNoChangeSyncs : public QObject
{
    Q_OBJECT
    MockClock clock;

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        installCountingVfs();
        freshAppFolder();
    }

    void noChangePassesWriteTheirEntryWithAtMostOneSync()
    {
        QTemporaryDir dir;
        QVERIFY(openDatabase(kMainDatabase).isOpen());
        TaskRecord task = taskOfTwentyFiles(dir);
        QVERIFY(task.id > 0);
        task.setting.autoBak.hour = 0;
        task.setting.autoBak.minute = 0;
        task.setting.autoBak.second = 1;
        clock.letFilesAge();

        const int passes = 5;
        QList<int> syncsAtEnd;
        QList<int> lastTimes;
        TaskRun run(task.id);
        QEventLoop loop;
        // The run stores the time and the history entry itself before it says a pass ended.
        connect(&run, &TaskRun::passEnded, this, [&](int, int lastTime, bool) {
            lastTimes << lastTime;
            syncsAtEnd << syncs.load();
            if (syncsAtEnd.size() == passes)
                run.requestStop();
            // The worker may read the clock before or after this: at worst it waits one real second.
            clock.advance(2000);
        });
        connect(&run, &TaskRun::runEnded, &loop, &QEventLoop::quit);
        QVERIFY(run.start(task, true, false));
        loop.exec();
        run.stop();

        QCOMPARE(syncsAtEnd.size(), passes);
        // The first pass fills the snapshot; each later one finds nothing.
        for (int i = 1; i < passes; ++i)
            QVERIFY2(syncsAtEnd.at(i) - syncsAtEnd.at(i - 1) <= 1,
                     qPrintable(QStringLiteral("pass %1: %2 syncs").arg(i + 1).arg(syncsAtEnd.at(i) - syncsAtEnd.at(i - 1))));
        const Recorded recorded = recordedOf(task.id);
        const QList<HistoryPassRow> &history = recorded.history;
        QCOMPARE(history.size(), passes);
        for (const HistoryPassRow &row : history) {
            QCOMPARE(row.kind, QStringLiteral("automatic"));
            QCOMPARE(row.outcome, QStringLiteral("ok"));
        }
        QCOMPARE(history.at(0).newCount + history.at(0).changedCount + history.at(0).deletedCount, 0);
        QCOMPARE(recorded.fileRows, 20);
        // An automatic run stores the time it ended as well.
        QVERIFY(taskFromRow(findTaskRow(task.targetPath, task.savePath)).lastTime >= lastTimes.last());
        QVERIFY(lastTimes.last() > 0);
        closeDatabase(kMainDatabase);
    }

    void noChangePassOfTheToolSyncsNoDatabase()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        // Beside data/, the tool takes this folder for the application folder.
        const QString here = freshAppFolder();
        const QString cli = here + QStringLiteral("/qinglange-cli");
        QFile::remove(cli);
        QVERIFY(QFile::copy(QStringLiteral(QINGLAN_CLI), cli));
        QTemporaryDir dir;
        QVERIFY(openDatabase(kMainDatabase).isOpen());
        const TaskRecord task = taskOfTwentyFiles(dir);
        const int id = task.id;
        QVERIFY(id > 0);
        // No connection of this process stays open: the tool's are the last ones to close.
        closeDatabase(kMainDatabase);

        const QStringList run{QStringLiteral("run"), QString::number(id)};
        QCOMPARE(runTool(cli, run).exitCode, 0);
        const QString log = dir.filePath(QStringLiteral("syncs.log"));
        const QStringList traced = QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"),
                                               QStringLiteral("-e"),
                                               QStringLiteral("trace=fsync,fdatasync,sync,syncfs,sync_file_range,msync"),
                                               QStringLiteral("-o"), log, cli}
            + run;
        const ToolRun second = runTool(strace, traced);
        QVERIFY2(second.exitCode == 0, qPrintable(second.err));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One line a call, "PID NAME(FD</path>...": a call cut short by another's is counted once.
        const QStringList syncs = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')).filter(
            QRegularExpression(QStringLiteral("^\\d+ \\w*sync\\w*\\(")));
        // The one sync left is that of the task's lock file, made for the pass (Qt's lock files sync).
        QVERIFY2(syncs.size() <= 1, qPrintable(syncs.join(QLatin1Char('\n'))));
        QVERIFY2(syncs.filter(QStringLiteral(".db")).isEmpty(), qPrintable(syncs.join(QLatin1Char('\n'))));

        // What the tool wrote and left in the log is what the next connection reads.
        const Recorded recorded = recordedOf(id);
        const QList<HistoryPassRow> &history = recorded.history;
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).outcome, QStringLiteral("ok"));
        QCOMPARE(history.at(0).newCount + history.at(0).changedCount + history.at(0).deletedCount, 0);
        QCOMPARE(recorded.fileRows, 20);
        QVERIFY(openDatabase(kMainDatabase).isOpen());
        QVERIFY(taskFromRow(findTaskRow(task.targetPath, task.savePath)).lastTime > 0);
        closeDatabase(kMainDatabase);
    }
};

QTEST_GUILESS_MAIN(TestNoChangeSyncs)
#include "tst_nochangesyncs.moc"
