// What automatic passes that find nothing write, as the window runs them (its connection to
// data/main.db open throughout, the run owner storing the history entry and the last backup time as
// each pass ends): those two, and no more than one sync of the disk a pass. Syncs are counted by a file
// layer under SQLite that passes every call on to the system's own.
#include "support/MockClock.h"
#include "support/TestSupport.h"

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
        TaskRecord task;
        task.targetPath = dir.filePath(QStringLiteral("src"));
        task.savePath = dir.filePath(QStringLiteral("copy"));
        for (int i = 0; i < 20; ++i)
            writeFile(task.targetPath + QStringLiteral("/d%1/f%2.txt").arg(i % 4).arg(i), QByteArray(100 + i, 'x'));
        QVERIFY(openDatabase(kMainDatabase).isOpen());
        QVERIFY(insertTask(task));
        task = taskFromRow(findTaskRow(task.targetPath, task.savePath));
        QVERIFY(task.id > 0);
        QVERIFY(openDatabase(taskDatabaseName(task.id), QStringLiteral("setup")).isOpen());
        QVERIFY(createSnapshotTable(QStringLiteral("setup")));
        closeDatabase(QStringLiteral("setup"));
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
        QList<HistoryPassRow> history;
        QVERIFY(openDatabase(taskDatabaseName(task.id), QStringLiteral("check")).isOpen());
        QVERIFY(loadPassHistory(history, QStringLiteral("check")));
        QCOMPARE(history.size(), passes);
        for (const HistoryPassRow &row : history) {
            QCOMPARE(row.kind, QStringLiteral("automatic"));
            QCOMPARE(row.outcome, QStringLiteral("ok"));
        }
        QCOMPARE(history.at(0).newCount + history.at(0).changedCount + history.at(0).deletedCount, 0);
        QCOMPARE(queryOne(QStringLiteral("select count(*) as n from main where type = 'file'"), QStringLiteral("check"))
                     .value(QStringLiteral("n"))
                     .toInt(),
                 20);
        closeDatabase(QStringLiteral("check"));
        // An automatic run stores the time it ended as well.
        QVERIFY(taskFromRow(findTaskRow(task.targetPath, task.savePath)).lastTime >= lastTimes.last());
        QVERIFY(lastTimes.last() > 0);
        closeDatabase(kMainDatabase);
    }
};

QTEST_GUILESS_MAIN(TestNoChangeSyncs)
#include "tst_nochangesyncs.moc"
