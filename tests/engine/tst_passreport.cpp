// What a pass tells of itself: its outcome with the items it could not back up and why, the
// history it leaves in the task database, and its progress reports. Whole passes of the real
// worker on real folders; the full disk and the read-only folders are real mounts (root only).
#include "support/MockClock.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include "engine/PassLog.h"
#include "engine/TaskRun.h"
#include "engine/Words.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <type_traits>
#include <cstring>
#include <unistd.h>

namespace {

QByteArray content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry below root with a file's content, by relative path.
QMap<QString, QByteArray> entries(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDir dir(root);
    if (!dir.exists())
        return out;
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString rel = info.fileName();
        if (info.isDir()) {
            out.insert(rel + QLatin1Char('/'), QByteArray());
            const QMap<QString, QByteArray> below = entries(info.filePath());
            for (auto it = below.cbegin(); it != below.cend(); ++it)
                out.insert(rel + QLatin1Char('/') + it.key(), it.value());
        } else {
            out.insert(rel, content(info.filePath()));
        }
    }
    return out;
}

// A task over two fresh folders with its snapshot table: a.txt and sub/b.txt in the source.
struct Task : TestTask {
    Task()
    {
        writeFile(src(QStringLiteral("a.txt")), "alpha");
        writeFile(src(QStringLiteral("sub/b.txt")), "beta");
    }
    // The history, newest first, and the items of its newest pass.
    QList<QPair<qint64, PassReport>> history(QList<FailedItem> *newestItems = nullptr) const
    {
        const QString conn = QStringLiteral("history");
        openDatabase(taskDatabaseName(record.id), conn);
        const QList<QPair<qint64, PassReport>> passes = loadPassReports(conn);
        if (newestItems)
            *newestItems = passes.isEmpty() ? QList<FailedItem>() : loadFailedItems(passes.first().first, conn);
        closeDatabase(conn);
        return passes;
    }
};

struct Run {
    QStringList keywords;
    QList<PassReport> reports;
    // Progress reports in the order they came, each after the keywords sent before it.
    QList<QPair<int, PassProgress>> progress; // count of keywords seen before it, report
    QList<qint64> progressTimes;              // milliseconds since the start
};

// One manual pass of a run; stopAt raises the stop flag as that keyword is sent, in the worker's
// thread. Afterwards the record learns its pass time, as the run stored it.
Run runWorker(TaskRecord &task, const QString &stopAt = {})
{
    Run run;
    QMutex m;
    QElapsedTimer since;
    TaskRun owner(task.id);
    WorkerBackup *worker = owner.worker();
    QObject::connect(worker, &WorkerBackup::signalRet, worker, [&](const MysignalRetType &s) {
        QMutexLocker l(&m);
        run.keywords.append(s.keyword);
        if (s.keyword == stopAt)
            worker->requestStop();
    }, Qt::DirectConnection);
    QObject::connect(worker, &WorkerBackup::reportRet, worker, [&](int id, const PassReport &r) {
        QMutexLocker l(&m);
        QCOMPARE(id, task.id);
        run.reports.append(r);
    }, Qt::DirectConnection);
    QObject::connect(worker, &WorkerBackup::progressRet, worker, [&](int, const PassProgress &p) {
        QMutexLocker l(&m);
        run.progress.append({int(run.keywords.size()), p});
        run.progressTimes.append(since.elapsed());
    }, Qt::DirectConnection);
    int lastTime = 0;
    QObject::connect(&owner, &TaskRun::passEnded, &owner, [&](int, int t, bool) { lastTime = t; });
    QSignalSpy ended(&owner, &TaskRun::runEnded);
    since.start();
    owner.start(task, false);
    ended.wait(300000);
    task.lastTime = lastTime;
    return run;
}

bool isRoot()
{
    return ::geteuid() == 0;
}

enum class Case {
    Success,
    ReadOnlyFolder,   // a folder of the copy that cannot be written: its file's copy fails
    Undeletable,      // a redundant item in a folder that cannot be written
    VersionNotMade,   // a version due whose folder is not there
    SourceMissing,
    SourceEmpty,      // the source lists nothing while the snapshot has rows (a drive not there)
    CopyMissing,
    DiskFull,
    Cancelled,
    DatabaseDamaged,
};

} // namespace

Q_DECLARE_METATYPE(Case)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Reason)
Q_DECLARE_METATYPE(Operation)

class TestPassReport : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
    }

    // The outcome table: for each way a pass can end, the outcome, the reason of a failure, the
    // items not backed up, what the history keeps of it, and that a failed pass changed nothing.
    void outcomes_data()
    {
        QTest::addColumn<Case>("kind");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<Reason>("failure");    // of a failed pass
        QTest::addColumn<int>("failedItems");   // items not backed up
        QTest::addColumn<Operation>("operation"); // of the first of them
        QTest::addColumn<Reason>("reason");       // of the first of them

        // As root a read-only mount stops the writes; without root a folder of mode 0555 does.
        const Reason unwritable = isRoot() ? Reason::CopyNotWritable : Reason::Permission;
        QTest::newRow("success") << Case::Success << Outcome::Success << Reason::Other << 0 << Operation::Copy
                                 << Reason::Other;
        QTest::newRow("warning: a folder of the copy is not writable")
            << Case::ReadOnlyFolder << Outcome::Warning << Reason::Other << 1 << Operation::Copy << unwritable;
        QTest::newRow("warning: a redundant item cannot be deleted")
            << Case::Undeletable << Outcome::Warning << Reason::Other << 1 << Operation::Remove << unwritable;
        QTest::newRow("warning: a version due cannot be made")
            << Case::VersionNotMade << Outcome::Warning << Reason::Other << 1 << Operation::Version
            << Reason::VersionFailed;
        QTest::newRow("failed: source missing") << Case::SourceMissing << Outcome::Failed << Reason::SourceMissing << 0
                                                << Operation::Copy << Reason::Other;
        QTest::newRow("failed: source empty") << Case::SourceEmpty << Outcome::Failed << Reason::SourceEmpty << 0
                                              << Operation::Copy << Reason::Other;
        QTest::newRow("failed: copy folder missing") << Case::CopyMissing << Outcome::Failed << Reason::CopyMissing
                                                     << 0 << Operation::Copy << Reason::Other;
        QTest::newRow("failed: disk full") << Case::DiskFull << Outcome::Failed << Reason::NoSpace << 1
                                           << Operation::Copy << Reason::NoSpace;
        QTest::newRow("cancelled") << Case::Cancelled << Outcome::Cancelled << Reason::Other << 0 << Operation::Copy
                                   << Reason::Other;
        QTest::newRow("failed: task database damaged") << Case::DatabaseDamaged << Outcome::Failed << Reason::Database
                                                       << 0 << Operation::Copy << Reason::Other;
    }

    void outcomes()
    {
        QFETCH(Case, kind);
        QFETCH(Outcome, outcome);
        QFETCH(Reason, failure);
        QFETCH(int, failedItems);
        QFETCH(Operation, operation);
        QFETCH(Reason, reason);

        Task t;
        clock.letFilesAge();
        std::optional<TestMount> mount;
        QString stopAt;
        const auto firstPass = [&]() {
            const Run first = runWorker(t.record);
            QCOMPARE(first.reports.size(), 1);
            QCOMPARE(first.reports.first().outcome, Outcome::Success);
            QCOMPARE(first.reports.first().kind, PassKind::Full);
            t.record.fullScan = false;
        };
        // A folder of the copy that the pass cannot write in.
        const auto lockCopyFolder = [&]() {
            if (isRoot()) {
                mount.emplace(TestMount::readOnly(t.copy(QStringLiteral("sub"))));
                if (!mount->ok())
                    QSKIP("cannot mount here");
            } else {
                QVERIFY(QFile::setPermissions(t.copy(QStringLiteral("sub")),
                                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup));
            }
        };
        switch (kind) {
        case Case::Success:
            break;
        case Case::ReadOnlyFolder:
            firstPass();
            writeFile(t.src(QStringLiteral("sub/b.txt")), "beta, changed");
            clock.letFilesAge();
            lockCopyFolder();
            break;
        case Case::Undeletable:
            firstPass();
            QVERIFY(QFile::remove(t.src(QStringLiteral("sub/b.txt"))));
            clock.letFilesAge();
            // The redundancy step never enters a mount below the copy folder, so root's fixture makes
            // the whole copy folder read-only instead of its sub-folder.
            if (isRoot()) {
                mount.emplace(TestMount::readOnly(t.record.savePath));
                if (!mount->ok())
                    QSKIP("cannot mount here");
            } else {
                lockCopyFolder();
            }
            break;
        case Case::VersionNotMade:
            t.record.setting.version.enable = true;
            t.record.setting.version.saveDir = t.dir.path() + QStringLiteral("/versions-gone");
            break;
        case Case::SourceMissing:
            firstPass();
            QVERIFY(QDir().rename(t.record.targetPath, t.record.targetPath + QStringLiteral(".moved")));
            break;
        case Case::SourceEmpty:
            firstPass();
            QVERIFY(QDir(t.record.targetPath).removeRecursively());
            QVERIFY(QDir().mkpath(t.record.targetPath));
            break;
        case Case::CopyMissing:
            firstPass();
            QVERIFY(QDir(t.record.savePath).removeRecursively());
            break;
        case Case::DiskFull:
            mount.emplace(TestMount::tmpfs(t.record.savePath, "64k"));
            if (!mount->ok())
                QSKIP("cannot mount a tmpfs here");
            writeFile(t.src(QStringLiteral("sub/big.bin")), QByteArray(512 * 1024, 'x'));
            clock.letFilesAge();
            break;
        case Case::Cancelled:
            stopAt = QStringLiteral("in_backup");
            break;
        case Case::DatabaseDamaged:
            writeFile(taskDatabaseFile(t.record.id), QByteArray(8192, '\x5a'));
            break;
        }
        const QMap<QString, QByteArray> copyBefore = entries(t.record.savePath);
        const QList<QVariantMap> rowsBefore = kind == Case::DatabaseDamaged ? QList<QVariantMap>() : t.rows();
        const QByteArray databaseBefore = content(taskDatabaseFile(t.record.id));

        const Run run = runWorker(t.record, stopAt);
        QCOMPARE(run.keywords.last(), QStringLiteral("bak_over"));
        QCOMPARE(run.reports.size(), 1);
        const PassReport &r = run.reports.first();
        QCOMPARE(r.outcome, outcome);
        QCOMPARE(r.failedCount, failedItems);
        QCOMPARE(r.items.size(), failedItems);
        QVERIFY(r.startTime > 0 && r.endTime >= r.startTime);
        if (failedItems > 0) {
            QCOMPARE(r.items.first().operation, operation);
            QCOMPARE(r.items.first().reason, reason);
            QVERIFY(!r.items.first().systemError.isEmpty());
        }
        if (outcome == Outcome::Failed) {
            QCOMPARE(r.failureReason, failure);
            QVERIFY(!r.failure.isEmpty());
            if (kind == Case::SourceMissing || kind == Case::SourceEmpty)
                QVERIFY2(r.failure.contains(t.record.targetPath), qPrintable(r.failure));
            if (kind == Case::CopyMissing || kind == Case::DiskFull)
                QVERIFY2(r.failure.contains(t.record.savePath), qPrintable(r.failure));
        } else {
            QVERIFY(r.failure.isEmpty());
        }
        if (kind == Case::Success) {
            QCOMPARE(r.newItems, 3); // two files and a folder
            QCOMPARE(r.bytesCopied, qint64(9));
        }
        if (kind == Case::ReadOnlyFolder)
            QCOMPARE(r.items.first().path, t.src(QStringLiteral("sub/b.txt")));

        // A pass that could not do its job changes nothing: neither copy nor snapshot.
        if (outcome == Outcome::Failed && kind != Case::DiskFull) {
            QCOMPARE(entries(t.record.savePath), copyBefore);
            if (kind == Case::DatabaseDamaged)
                QCOMPARE(content(taskDatabaseFile(t.record.id)), databaseBefore);
            else
                QCOMPARE(t.rows(), rowsBefore);
        }
        if (kind == Case::CopyMissing)
            QVERIFY(!QFileInfo::exists(t.record.savePath));

        // The history holds the pass as it was reported, with its items; a damaged file holds nothing.
        QList<FailedItem> kept;
        const QList<QPair<qint64, PassReport>> history = t.history(&kept);
        if (kind == Case::DatabaseDamaged) {
            QVERIFY(history.isEmpty());
            return;
        }
        const int passes =
            kind == Case::Success || kind == Case::DiskFull || kind == Case::Cancelled || kind == Case::VersionNotMade
            ? 1
            : 2;
        QCOMPARE(history.size(), passes);
        const PassReport &h = history.first().second;
        QCOMPARE(h.outcome, r.outcome);
        QCOMPARE(h.kind, r.kind);
        QCOMPARE(h.failure, r.failure);
        QCOMPARE(h.failedCount, r.failedCount);
        QCOMPARE(h.bytesCopied, r.bytesCopied);
        QCOMPARE(h.newItems, r.newItems);
        QCOMPARE(h.startTime, r.startTime);
        QCOMPARE(kept.size(), r.items.size());
        for (int i = 0; i < kept.size(); ++i) {
            QCOMPARE(kept.at(i).path, r.items.at(i).path);
            QCOMPARE(kept.at(i).operation, r.items.at(i).operation);
            QCOMPARE(kept.at(i).reason, r.items.at(i).reason);
            QCOMPARE(kept.at(i).systemError, r.items.at(i).systemError);
        }
        if (kind == Case::SourceMissing)
            QVERIFY(QDir().rename(t.record.targetPath + QStringLiteral(".moved"), t.record.targetPath));
        mount.reset();
        if (!isRoot() && (kind == Case::ReadOnlyFolder || kind == Case::Undeletable))
            QFile::setPermissions(t.copy(QStringLiteral("sub")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A pass with many items it cannot back up keeps the first of them, and counts them all.
    void itemsKeptAreCapped()
    {
        PassLog log(PassKind::Differential, QStringLiteral("/copy"));
        for (int i = 0; i < kFailedItemsKept + 200; ++i)
            log.notBackedUp(QStringLiteral("/src/f%1").arg(i), Operation::Copy, Reason::Permission, QStringLiteral("x"));
        const PassReport r = log.finish(false);
        QCOMPARE(r.outcome, Outcome::Warning);
        QCOMPARE(r.failedCount, kFailedItemsKept + 200);
        QCOMPARE(r.items.size(), kFailedItemsKept);
        QCOMPARE(r.items.last().path, QStringLiteral("/src/f%1").arg(kFailedItemsKept - 1));

        Task t;
        const QString conn = QStringLiteral("cap");
        openDatabase(taskDatabaseName(t.record.id), conn);
        QVERIFY(storePassReport(r, conn));
        const QList<QPair<qint64, PassReport>> passes = loadPassReports(conn);
        QCOMPARE(passes.size(), 1);
        QCOMPARE(passes.first().second.failedCount, kFailedItemsKept + 200);
        QCOMPARE(loadFailedItems(passes.first().first, conn).size(), kFailedItemsKept);
        closeDatabase(conn);
    }

    // Every value has its own words: a key that reads back as the value, and texts in both languages
    // (a value left out of the table would be told as another one).
    void everyValueHasItsWords()
    {
        const auto check = [](auto first, auto last) {
            using T = decltype(first);
            QSet<QString> keys;
            for (int v = int(first); v <= int(last); ++v) {
                const T value = T(v);
                QVERIFY2(!keys.contains(keyOf(value)), qPrintable(keyOf(value)));
                keys.insert(keyOf(value));
                QVERIFY(!textOf(value).isEmpty() && !textOf(value, Language::English).isEmpty());
                T back = first;
                if constexpr (!std::is_same_v<T, Phase>) {
                    QVERIFY(fromKey(keyOf(value), back));
                    QCOMPARE(int(back), v);
                }
            }
        };
        check(Reason::Permission, Reason::Other);
        check(Outcome::Success, Outcome::Failed);
        check(PassKind::Full, PassKind::Verify);
        check(Phase::Listing, Phase::Verifying);
        check(Operation::Read, Operation::Verify);
        check(SkipKind::Hidden, SkipKind::Path);
        QCOMPARE(reasonFromKey(QStringLiteral("no such key")), Reason::Other);
    }

    // The reason of a failed call comes from the system's error, with the system's own words.
    void reasonsFromTheSystemsError_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<Reason>("reason");
        QTest::newRow("EACCES") << EACCES << Reason::Permission;
        QTest::newRow("EPERM") << EPERM << Reason::Permission;
        QTest::newRow("EBUSY") << EBUSY << Reason::Busy;
        QTest::newRow("ETXTBSY") << ETXTBSY << Reason::Busy;
        QTest::newRow("ENOSPC") << ENOSPC << Reason::NoSpace;
        QTest::newRow("EDQUOT") << EDQUOT << Reason::NoSpace;
        QTest::newRow("ENOENT") << ENOENT << Reason::Changed;
    }

    void reasonsFromTheSystemsError()
    {
        QFETCH(int, error);
        QFETCH(Reason, reason);
        errno = error;
        const PassLog::Cause cause = PassLog::lastFailure();
        QCOMPARE(cause.reason, reason);
        QCOMPARE(cause.systemError, QString::fromLocal8Bit(std::strerror(error)));
        QCOMPARE(textOf(Reason::Busy), QStringLiteral("文件被占用"));
        QCOMPARE(textOf(Reason::Busy, Language::English), QStringLiteral("file in use by another program"));
    }

    // The first failure of a pass is the one it reports; a disk found full by a copy fails the pass;
    // a failure comes before a stop.
    void outcomeRules()
    {
        PassLog full(PassKind::Full, QStringLiteral("/copy"));
        full.notBackedUp(QStringLiteral("/src/a"), Operation::Copy, Reason::NoSpace, QStringLiteral("No space left"));
        full.failPass(Reason::Database, QStringLiteral("data/bak_1.db"));
        const PassReport r = full.finish(true);
        QCOMPARE(r.outcome, Outcome::Failed);
        QCOMPARE(r.failureReason, Reason::NoSpace);
        QVERIFY(r.failure.contains(QStringLiteral("/copy")));

        // A version that found its disk full is not the pass's copy: a warning.
        PassLog version(PassKind::Automatic, QStringLiteral("/copy"));
        version.notBackedUp(QStringLiteral("/ver/x"), Operation::Version, Reason::NoSpace);
        QCOMPARE(version.finish(false).outcome, Outcome::Warning);
        PassLog stopped(PassKind::Automatic, QStringLiteral("/copy"));
        stopped.notBackedUp(QStringLiteral("/src/b"), Operation::Copy, Reason::Permission);
        QCOMPARE(stopped.finish(true).outcome, Outcome::Cancelled);
    }

    // Progress reports come from the log's own thread at most every kProgressMSecs while the phase
    // moves, in order, and the phase's last state follows when the next phase begins.
    void progressIsThrottledAndOrdered()
    {
        PassLog log(PassKind::Full, QStringLiteral("/copy"));
        QList<PassProgress> seen;
        QList<qint64> times;
        QElapsedTimer since;
        since.start();
        QMutex m;
        log.reportProgress([&](const PassProgress &p) {
            QMutexLocker l(&m);
            seen.append(p);
            times.append(since.elapsed());
        });
        const int items = 300;
        log.beginPhase(Phase::Copying, items, items * 1000);
        for (int i = 0; i < items; ++i) {
            QThread::usleep(4000);
            log.step(QStringLiteral("/src/f%1").arg(i), 1000);
        }
        const qint64 stepsEnded = since.elapsed();
        log.beginPhase(Phase::Redundant);
        log.finish(false);

        QMutexLocker l(&m);
        QVERIFY2(seen.size() >= 5, qPrintable(QString::number(seen.size())));
        // One report per tick at most, plus the last state of the phase.
        QVERIFY(seen.size() <= stepsEnded / PassLog::kProgressMSecs + 2);
        for (int i = 1; i < seen.size(); ++i) {
            QCOMPARE(seen.at(i).phase, Phase::Copying);
            QVERIFY(seen.at(i).itemsDone >= seen.at(i - 1).itemsDone);
            QVERIFY(seen.at(i).bytesDone >= seen.at(i - 1).bytesDone);
            // Only the last one, sent when the phase ended, may follow its tick sooner.
            if (i < seen.size() - 1)
                QVERIFY2(times.at(i) - times.at(i - 1) >= PassLog::kProgressMSecs - 5,
                         qPrintable(QStringLiteral("%1 ms").arg(times.at(i) - times.at(i - 1))));
        }
        QCOMPARE(seen.last().itemsDone, qint64(items));
        QCOMPARE(seen.last().bytesDone, qint64(items) * 1000);
        QCOMPARE(seen.last().itemsTotal, qint64(items));
        QCOMPARE(seen.last().bytesTotal, qint64(items) * 1000);
        // A report names an item being worked on.
        bool named = false;
        for (const PassProgress &p : seen)
            named = named || p.current.startsWith(QStringLiteral("/src/f"));
        QVERIFY(named);
    }

    // A whole pass: progress reports in the order of the phases, none after the pass's end report,
    // the copy's last one at the totals of the files copied.
    void passProgressEndsAtTheTotals()
    {
        Task t;
        t.record.setting.contrast.md5 = true;
        t.record.setting.contrast.info = false;
        qint64 bytes = 9;
        for (int i = 0; i < 200; ++i) {
            const QByteArray data(20000 + i, char('a' + i % 26));
            writeFile(t.src(QStringLiteral("d%1/f%2.bin").arg(i % 7).arg(i)), data);
            bytes += data.size();
        }
        clock.letFilesAge();
        const Run run = runWorker(t.record);
        QCOMPARE(run.reports.first().outcome, Outcome::Success);
        QCOMPARE(run.reports.first().bytesCopied, bytes);
        QVERIFY(!run.progress.isEmpty());
        const int ended = int(run.keywords.indexOf(QStringLiteral("bak_over")));
        // A first pass in MD5 mode: the walk, the digests of the first snapshot, the comparison, ...
        const QList<Phase> order{Phase::Listing, Phase::Digests, Phase::Comparing, Phase::Copying, Phase::Redundant,
                                 Phase::Version};
        int lastPhase = -1;
        qint64 lastDone = 0;
        PassProgress lastCopy;
        for (const auto &[keywordsBefore, p] : run.progress) {
            // Nothing after the end of the pass.
            QVERIFY(keywordsBefore <= ended);
            const int at = int(order.indexOf(p.phase));
            QVERIFY2(at >= lastPhase, qPrintable(phaseKey(p.phase)));
            if (at == lastPhase)
                QVERIFY(p.itemsDone >= lastDone);
            lastPhase = at;
            lastDone = p.itemsDone;
            if (p.phase == Phase::Copying)
                lastCopy = p;
        }
        // The first snapshot's digests, then the copy, reach their totals.
        QCOMPARE(lastCopy.itemsDone, qint64(202));
        QCOMPARE(lastCopy.itemsTotal, qint64(202));
        QCOMPARE(lastCopy.bytesDone, bytes);
        QCOMPARE(lastCopy.bytesTotal, bytes);
        bool digestsEnded = false;
        for (const auto &entry : run.progress)
            digestsEnded = digestsEnded
                || (entry.second.phase == Phase::Digests && entry.second.itemsDone == 202 && entry.second.bytesDone == bytes);
        QVERIFY(digestsEnded);
    }
};

QTEST_GUILESS_MAIN(TestPassReport)
#include "tst_passreport.moc"
