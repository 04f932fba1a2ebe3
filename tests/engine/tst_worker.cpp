// Whole passes of the worker on real folders and a real task database: the reports and their
// order, stops at every stop point, full and differential copying, and what a failed or stopped
// copy leaves for the next pass.
#include "support/MockClock.h"
#include "support/ProcessUse.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include "store/Sql.h"
#include "common/Md5.h"
#include "engine/Copying.h"
#include "engine/ItemListing.h"
#include "engine/Listing.h"
#include "engine/Digest.h"
#include "engine/Snapshot.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below root with its content, by relative path.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> out;
    for (const QString &f : walkTree(root, ScanFilter()).filePaths())
        out.insert(f.mid(root.size()), content(f));
    return out;
}

// A task over two fresh folders, with its empty snapshot table.
using Task = TestTask;

struct Run {
    QStringList keywords;
    PassResult result;
    PassReport report;
    qint64 stopToEndMSecs = -1; // from the stop raised at stopAt to the end of the run
    ProcessUse stopToEnd;       // what the process used in that span
};

// One run of a worker; stopAt raises the stop flag from inside the worker as that report is sent,
// and onReport runs there for every report. Afterwards the record learns its pass time, as the
// window stores it.
qint64 stopAfterReading = 0; // with stopAt: the stop waits until the process has read this many bytes
                             // more, so that the phase's reading is under way

Run runWorker(TaskRecord &task, bool automatic, const QString &stopAt = {}, bool stopFirst = false,
              const std::function<void(const QString &keyword)> &onReport = {})
{
    Run run;
    QMutex m;
    QElapsedTimer sinceStop;
    ProcessUse atStop;
    bool stopArmed = false;
    std::atomic<bool> over{false};
    std::thread reading;
    WorkerBackup worker;
    const auto raiseStop = [&]() {
        sinceStop.start();
        atStop = ProcessUse::now();
        worker.requestStop();
    };
    worker.setTask(task);
    worker.setAutoMode(automatic);
    QObject::connect(&worker, &WorkerBackup::signalRet, &worker, [&](const MysignalRetType &s) {
        QMutexLocker l(&m);
        run.keywords.append(s.keyword);
        if (s.taskId != task.id)
            run.keywords.append(QStringLiteral("<wrong id>"));
        if (s.keyword == stopAt && !stopArmed) {
            stopArmed = true;
            if (stopAfterReading > 0) {
                reading = std::thread([&, from = ProcessUse::now()]() {
                    while (!over && ProcessUse::now().since(from).bytesRead < stopAfterReading)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (!over)
                        raiseStop();
                });
            } else {
                raiseStop();
            }
        }
        if (onReport)
            onReport(s.keyword);
    }, Qt::DirectConnection);
    if (stopFirst)
        worker.requestStop();
    worker.start();
    worker.wait();
    over = true;
    if (reading.joinable())
        reading.join();
    if (sinceStop.isValid()) {
        run.stopToEndMSecs = sinceStop.elapsed();
        run.stopToEnd = ProcessUse::now().since(atStop);
    }
    run.result = worker.passResult();
    run.report = worker.passReport();
    task.lastTime = int(std::trunc(QDateTime::currentMSecsSinceEpoch() / 1000.0));
    return run;
}

// Every entry below root, folders marked with a trailing "/", files with their content.
QMap<QString, QByteArray> entries(const QString &root)
{
    QMap<QString, QByteArray> out;
    QMutex guard;
    walkItems(std::make_shared<const fs::Dir>(fs::openFolder(fs::encodeName(root))),
              [&](ItemFolder &folder, std::vector<Item> &items) {
                  for (Item &item : items) {
                      const QString rel = QLatin1Char('/')
                          + fs::decodeName(folder.rel().isEmpty() ? item.name : folder.rel() + '/' + item.name);
                      const bool isDir = item.status.type == fs::Type::Dir || item.folderLink;
                      item.enter = item.status.type == fs::Type::Dir;
                      const QByteArray body = isDir ? QByteArray() : content(root + rel);
                      QMutexLocker locker(&guard);
                      out.insert(isDir ? rel + QLatin1Char('/') : rel, body);
                  }
              });
    return out;
}

QStringList rootNames()
{
    return QDir(QStringLiteral("/")).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

class TestWorker : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
    }

    void reports_data()
    {
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("md5");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<bool>("stopFirst");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("first manual pass")
            << false << false << false << QString() << false
            << QStringList{"first_bak", "computing", "in_backup", "bak_over"};
        QTest::newRow("first pass in MD5 mode")
            << false << true << false << QString() << false
            << QStringList{"first_bak", "computing", "in_backup", "bak_over"};
        QTest::newRow("later manual pass") << true << false << false << QString() << false
                                           << QStringList{"computing", "in_backup", "bak_over"};
        QTest::newRow("switch to MD5") << true << true << false << QString() << false
                                       << QStringList{"update_md5", "computing", "in_backup", "bak_over"};
        QTest::newRow("stop in first snapshot") << false << false << false << "first_bak" << false
                                                << QStringList{"first_bak", "recover", "bak_over"};
        QTest::newRow("stop in MD5 filling") << true << true << false << "update_md5" << false
                                             << QStringList{"update_md5", "recover", "bak_over"};
        QTest::newRow("stop while listing")
            << true << false << false << "computing" << false << QStringList{"computing", "bak_over"};
        QTest::newRow("stop before copying") << true << false << false << "in_backup" << false
                                             << QStringList{"computing", "in_backup", "bak_over"};
        QTest::newRow("automatic, one pass")
            << true << false << true << "one_time_over" << false
            << QStringList{"auto_running", "computing", "in_backup", "one_time_over", "recover_auto"};
        QTest::newRow("automatic, stopped before the loop")
            << true << false << true << QString() << true << QStringList{"auto_running", "recover_auto"};
    }

    void reports()
    {
        QFETCH(bool, backedUp);
        QFETCH(bool, md5);
        QFETCH(bool, automatic);
        QFETCH(QString, stopAt);
        QFETCH(bool, stopFirst);
        QFETCH(QStringList, expected);

        Task t;
        writeFile(t.src(QStringLiteral("a.txt")), "a");
        writeFile(t.src(QStringLiteral("d/b.txt")), "b");
        clock.letFilesAge();
        if (backedUp)
            QCOMPARE(runWorker(t.record, false).keywords.last(), QStringLiteral("bak_over"));
        t.record.setting.contrast.md5 = md5;
        t.record.fullScan = !backedUp;
        QCOMPARE(runWorker(t.record, automatic, stopAt, stopFirst).keywords, expected);

        if (stopAt == QLatin1String("first_bak"))
            QVERIFY(t.rows().isEmpty());
        if (stopAt == QLatin1String("update_md5")) {
            for (const QVariantMap &r : t.rows())
                QCOMPARE(r.value(QStringLiteral("md5")).toString(), QString());
        }
        if (stopAt.isEmpty() && md5) {
            for (const QVariantMap &r : t.rows()) {
                if (r.value(QStringLiteral("type")) == QLatin1String("file"))
                    QCOMPARE(r.value(QStringLiteral("md5")).toString(),
                             fileMd5(r.value(QStringLiteral("path")).toString()));
            }
        }
    }

    void twoWorkersAtOnce()
    {
        Task a, b;
        for (int i = 0; i < 30; ++i) {
            writeFile(a.src(QStringLiteral("a%1.txt").arg(i)), "a");
            writeFile(b.src(QStringLiteral("d/b%1.txt").arg(i)), "b");
        }
        clock.letFilesAge();
        QStringList seenA, seenB;
        QMutex m;
        WorkerBackup wa, wb;
        wa.setTask(a.record);
        wb.setTask(b.record);
        for (WorkerBackup *w : {&wa, &wb}) {
            QObject::connect(w, &WorkerBackup::signalRet, w, [&](const MysignalRetType &s) {
                QMutexLocker l(&m);
                (s.taskId == a.record.id ? seenA : seenB).append(s.keyword);
            }, Qt::DirectConnection);
        }
        wa.start();
        wb.start();
        QVERIFY(wa.wait(30000) && wb.wait(30000));
        const QStringList expected{"first_bak", "computing", "in_backup", "bak_over"};
        QCOMPARE(seenA, expected);
        QCOMPARE(seenB, expected);
        QCOMPARE(tree(a.record.savePath), tree(a.record.targetPath));
        QCOMPARE(tree(b.record.savePath), tree(b.record.targetPath));
        QCOMPARE(wa.passResult().count, 30);
        QCOMPARE(wb.passResult().count, 31);
    }

    void fullThenDifferential()
    {
        Task t;
        writeFile(t.src(QStringLiteral("top.txt")), "top");
        writeFile(t.src(QStringLiteral("sub/deep/f.txt")), "f");
        writeFile(t.src(QStringLiteral("sub/.hidden")), "h");
        QDir().mkpath(t.src(QStringLiteral("emptyOld")));
        QVERIFY(backdate(t.src(QStringLiteral("sub")), 10)); // its change below shows in whole seconds
        clock.letFilesAge();
        const Run first = runWorker(t.record, false);
        QCOMPARE(first.result.count, 5); // 2 files, 3 directories
        QMap<QString, QByteArray> visible = tree(t.record.targetPath);
        visible.remove(QStringLiteral("/sub/.hidden"));
        QCOMPARE(tree(t.record.savePath), visible);
        QVERIFY(!QFileInfo::exists(t.copy(QStringLiteral("emptyOld")))); // a full pass makes no empty folders
        QCOMPARE(QFileInfo(t.copy(QStringLiteral("top.txt"))).lastModified(),
                 QFileInfo(t.src(QStringLiteral("top.txt"))).lastModified());

        writeFile(t.src(QStringLiteral("top.txt")), "top, longer now");
        writeFile(t.src(QStringLiteral("sub/new.txt")), "new");
        QDir().mkpath(t.src(QStringLiteral("emptyNew")));
        clock.letFilesAge();
        t.record.fullScan = false;
        const Run diff = runWorker(t.record, false);
        QCOMPARE(diff.result.newFiles, QStringList{t.src(QStringLiteral("sub/new.txt"))});
        QCOMPARE(diff.result.changedFiles, QStringList{t.src(QStringLiteral("top.txt"))});
        QCOMPARE(diff.result.newDirs, QStringList{t.src(QStringLiteral("emptyNew"))});
        QCOMPARE(diff.result.changedDirs, QStringList{t.src(QStringLiteral("sub"))});
        QCOMPARE(content(t.copy(QStringLiteral("top.txt"))), QByteArray("top, longer now"));
        QCOMPARE(content(t.copy(QStringLiteral("sub/new.txt"))), QByteArray("new"));
        QVERIFY(QFileInfo(t.copy(QStringLiteral("emptyNew"))).isDir());
        QVERIFY(!QFileInfo::exists(t.copy(QStringLiteral("emptyOld"))));

        // The table holds what the walk measures now: one row per path, stamps current.
        const QList<QVariantMap> rows = t.rows();
        QCOMPARE(rows.size(), 7);
        for (const QVariantMap &r : rows) {
            const FileStamp s = fileStamp(r.value(QStringLiteral("path")).toString());
            QCOMPARE(r.value(QStringLiteral("editTime")).toInt(), s.editTime);
            QCOMPARE(r.value(QStringLiteral("fileSize")).toInt(), s.fileSize);
        }
        t.record.fullScan = false;
        QCOMPARE(runWorker(t.record, false).result.count, 0);
    }

    // The copy of a full pass is that of the pass's own walk: what appears after the walk waits for
    // the next pass, a folder gone since is not made again, and the snapshot holds what was copied.
    void fullCopyIsTheWalkOfItsPass()
    {
        Task t;
        // Kept, so that a copy the walk did not ask for would still be there to see.
        t.record.setting.redundance.notDel = true;
        writeFile(t.src(QStringLiteral("a.txt")), "a");
        writeFile(t.src(QStringLiteral("gone/b.txt")), "b");
        clock.letFilesAge();
        const auto meanwhile = [&](const QString &keyword) {
            if (keyword != QLatin1String("in_backup"))
                return;
            writeFile(t.src(QStringLiteral("late.txt")), "late");
            QVERIFY(QDir(t.src(QStringLiteral("gone"))).removeRecursively());
            clock.letFilesAge();
        };
        runWorker(t.record, false, QString(), false, meanwhile);
        QCOMPARE(entries(t.record.savePath).keys(), QStringList{"/a.txt"});
        QStringList files;
        for (const QVariantMap &r : t.rows()) {
            if (r.value(QStringLiteral("type")) == QLatin1String("file"))
                files.append(r.value(QStringLiteral("path")).toString());
        }
        QCOMPARE(files, QStringList{t.src(QStringLiteral("a.txt"))});

        t.record.fullScan = false;
        const Run next = runWorker(t.record, false);
        QCOMPARE(next.result.newFiles, QStringList{t.src(QStringLiteral("late.txt"))});
        QCOMPARE(content(t.copy(QStringLiteral("late.txt"))), QByteArray("late"));
    }

    void excludeSubCopiesOnlyTopFiles()
    {
        Task t;
        t.record.setting.exclude.sub = true;
        writeFile(t.src(QStringLiteral("top.txt")), "top");
        writeFile(t.src(QStringLiteral("sub/f.txt")), "f");
        clock.letFilesAge();
        runWorker(t.record, false);
        QCOMPARE(tree(t.record.savePath).keys(), QStringList{"/top.txt"});
    }

    void failedCopyIsDoneByTheNextPass()
    {
        Task t;
        writeFile(t.src(QStringLiteral("a.txt")), "a");
        clock.letFilesAge();
        runWorker(t.record, false);
        // A file standing where the copy's folder must go makes the copy fail.
        writeFile(t.src(QStringLiteral("blocked/new.txt")), "new");
        writeFile(t.src(QStringLiteral("a.txt")), "a, changed");
        writeFile(t.copy(QStringLiteral("blocked")), "in the way");
        clock.letFilesAge();
        t.record.fullScan = false;
        runWorker(t.record, false);
        QVERIFY(!QFileInfo(t.copy(QStringLiteral("blocked"))).isDir());
        QCOMPARE(content(t.copy(QStringLiteral("a.txt"))), QByteArray("a, changed"));

        // The pass itself may already have cleared the blocker away as a redundant item.
        QFile::remove(t.copy(QStringLiteral("blocked")));
        const Run next = runWorker(t.record, false);
        QCOMPARE(next.result.newFiles, QStringList{t.src(QStringLiteral("blocked/new.txt"))});
        QCOMPARE(content(t.copy(QStringLiteral("blocked/new.txt"))), QByteArray("new"));
        QCOMPARE(content(t.copy(QStringLiteral("a.txt"))), QByteArray("a, changed"));
        QCOMPARE(runWorker(t.record, false).result.count, 0);
    }

    void stoppedFirstPassIsCompletedByTheNext()
    {
        Task t;
        for (int i = 0; i < 25; ++i)
            writeFile(t.src(QStringLiteral("d%1/f.txt").arg(i % 5)).replace(QStringLiteral("f.txt"),
                                                                          QStringLiteral("f%1.txt").arg(i)),
                      QByteArray::number(i));
        clock.letFilesAge();
        QCOMPARE(runWorker(t.record, false, QStringLiteral("in_backup")).keywords,
                 QStringList({"first_bak", "computing", "in_backup", "bak_over"}));
        QVERIFY(tree(t.record.savePath).isEmpty());
        // The copy never happened, so nothing of it is recorded: the next (differential) pass takes
        // every file as new.
        t.record.fullScan = false;
        const Run next = runWorker(t.record, false);
        QCOMPARE(next.result.newFiles.size(), 25);
        QCOMPARE(tree(t.record.savePath), tree(t.record.targetPath));
    }

    void copiesGoThroughATemporaryName()
    {
        QTemporaryDir tmp;
        const QString src = writeFile(tmp.path() + QStringLiteral("/src.bin"), QByteArray(3 << 20, 'n'));
        const QString dst = writeFile(tmp.path() + QStringLiteral("/out/dst.bin"), "old");
        const std::atomic<bool> stopped{true};
        QVERIFY(!copyFileTo(src, dst, stopped));
        QCOMPARE(content(dst), QByteArray("old"));
        QCOMPARE(QDir(tmp.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden), QStringList{"dst.bin"});
        // Where nothing stood, a stopped copy leaves nothing at all, not even a name.
        QVERIFY(!copyFileTo(src, tmp.path() + QStringLiteral("/out/fresh.bin"), stopped));
        QCOMPARE(QDir(tmp.path() + QStringLiteral("/out")).entryList(QDir::Files | QDir::Hidden), QStringList{"dst.bin"});

        const std::atomic<bool> go{false};
        Md5 digest;
        QVERIFY(copyFileTo(src, dst, go, &digest));
        QCOMPARE(content(dst), content(src));
        QCOMPARE(digest.result(), QCryptographicHash::hash(content(src), QCryptographicHash::Md5));
        QVERIFY(copyFileTo(src, tmp.path() + QStringLiteral("/out/fresh.bin"), go));
        QCOMPARE(content(tmp.path() + QStringLiteral("/out/fresh.bin")), content(src));
        QCOMPARE(QFileInfo(tmp.path() + QStringLiteral("/out/fresh.bin")).lastModified(), QFileInfo(src).lastModified());
        QVERIFY(!isCopyTempName(QStringLiteral("dst.bin")));

        // A leftover of a copy cut off by a crash is removed by the next full copy of its folder.
        Task t;
        writeFile(t.src(QStringLiteral("f.txt")), "f");
        const QString leftover = QStringLiteral(".qinglan-0123456789abcdef.part");
        QVERIFY(isCopyTempName(leftover));
        writeFile(t.copy(leftover), "half");
        clock.letFilesAge();
        runWorker(t.record, false);
        QCOMPARE(QDir(t.record.savePath).entryList(QDir::Files | QDir::Hidden), QStringList{"f.txt"});
    }

    // A root that is empty or relative would be the current folder, or put the copies below "/":
    // such passes report as usual and touch no file and no row.
    void rootsThatAreNotAbsoluteTouchNothing()
    {
        QTemporaryDir current;
        QTemporaryDir absolute;
        for (const QString &base : {current.path(), absolute.path()}) {
            writeFile(base + QStringLiteral("/src/a.txt"), "a");
            writeFile(base + QStringLiteral("/src/d/b.txt"), "b");
            writeFile(base + QStringLiteral("/copy/stale.txt"), "stale");
            writeFile(base + QStringLiteral("/ver/keep.txt"), "keep");
            writeFile(base + QStringLiteral("/top.txt"), "top");
        }
        clock.letFilesAge();
        // The task databases stay reachable from the current folder, as the application's own.
        const QString before = QDir::currentPath();
        QVERIFY(QFile::link(before + QStringLiteral("/data"), current.path() + QStringLiteral("/data")));
        QVERIFY(QDir::setCurrent(current.path()));
        const auto restore = qScopeGuard([&]() { QDir::setCurrent(before); });
        const QMap<QString, QByteArray> currentTree = entries(current.path());
        const QMap<QString, QByteArray> absoluteTree = entries(absolute.path());
        const QStringList rootTree = rootNames();

        const QList<QStringList> cases{{"", ""},       {"src", "copy"}, {"<abs>/src", ""},
                                       {"<abs>/src", "copy"}, {"", "<abs>/copy"}, {"src", "<abs>/copy"}};
        for (const QStringList &roots : cases) {
            const QByteArray label = roots.join(QStringLiteral(" -> ")).toUtf8();
            Task t;
            t.record.targetPath = QString(roots.at(0)).replace(QStringLiteral("<abs>"), absolute.path());
            t.record.savePath = QString(roots.at(1)).replace(QStringLiteral("<abs>"), absolute.path());
            t.record.setting.redundance.atOnce = true;
            t.record.setting.version.enable = true;
            t.record.setting.version.saveDir = QStringLiteral("ver");
            t.record.setting.version.minute = 0;
            const Run first = runWorker(t.record, false);
            t.record.fullScan = false;
            const Run second = runWorker(t.record, false);

            QVERIFY2(first.keywords == (QStringList{"first_bak", "computing", "in_backup", "bak_over"}), label);
            QVERIFY2(second.keywords == (QStringList{"computing", "in_backup", "bak_over"}), label);
            QVERIFY2(second.result.count == 0 && t.rows().isEmpty(), label);
            QVERIFY2(entries(current.path()) == currentTree, label);
            QVERIFY2(entries(absolute.path()) == absoluteTree, label);
            QVERIFY2(rootNames() == rootTree, label);
        }
    }

    // A source or copy folder that is gone (a drive unplugged, a folder moved away) or empty looks
    // like "everything was deleted": such a pass changes nothing at all and ends as a failure with a
    // sentence for the user. A first pass still makes a missing copy folder.
    void sourceOrCopyGoneChangesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("fails");
        QTest::newRow("source folder missing") << "source missing" << true << true;
        QTest::newRow("source folder moved away") << "source moved" << true << true;
        QTest::newRow("source an empty mount point") << "source empty" << true << true;
        QTest::newRow("copy folder missing") << "copy missing" << true << true;
        QTest::newRow("copy folder empty") << "copy empty" << true << true;
        QTest::newRow("first pass, empty source over a backup") << "source empty" << false << true;
        QTest::newRow("first pass makes a missing copy folder") << "copy missing" << false << false;
    }

    void sourceOrCopyGoneChangesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(bool, backedUp);
        QFETCH(bool, fails);
        Task t;
        t.record.setting.redundance.atOnce = true; // delete mode: what a wrong "deleted" would empty
        writeFile(t.src(QStringLiteral("a.txt")), "a");
        writeFile(t.src(QStringLiteral("d/b.txt")), "b");
        clock.letFilesAge();
        if (backedUp) {
            QVERIFY(runWorker(t.record, false).report.failure.isEmpty());
            t.record.fullScan = false;
        } else {
            // An existing backup the task has not recorded yet.
            writeFile(t.copy(QStringLiteral("a.txt")), "a");
        }
        const QList<QVariantMap> rowsBefore = t.rows();
        if (fault == QLatin1String("source missing"))
            QVERIFY(QDir(t.record.targetPath).removeRecursively());
        else if (fault == QLatin1String("source moved"))
            QVERIFY(QDir().rename(t.record.targetPath, t.record.targetPath + QStringLiteral("-moved")));
        else if (fault == QLatin1String("source empty"))
            QVERIFY(QDir(t.record.targetPath).removeRecursively() && QDir().mkpath(t.record.targetPath));
        else if (fault == QLatin1String("copy missing"))
            QVERIFY(QDir(t.record.savePath).removeRecursively());
        else if (fault == QLatin1String("copy empty"))
            QVERIFY(QDir(t.record.savePath).removeRecursively() && QDir().mkpath(t.record.savePath));
        const QMap<QString, QByteArray> copyBefore = entries(t.record.savePath);
        clock.letFilesAge();

        const Run run = runWorker(t.record, false);
        QCOMPARE(!run.report.failure.isEmpty(), fails);
        QCOMPARE(run.keywords.last(), QStringLiteral("bak_over"));
        if (!fails) {
            QCOMPARE(tree(t.record.savePath), tree(t.record.targetPath));
            return;
        }
        QVERIFY2(run.report.failure.contains(fault.startsWith(QLatin1String("source")) ? t.record.targetPath
                                                                                        : t.record.savePath),
                 qPrintable(run.report.failure));
        QCOMPARE(t.rows(), rowsBefore);
        QCOMPARE(entries(t.record.savePath), copyBefore);
        QCOMPARE(QFileInfo::exists(t.record.savePath), fault != QLatin1String("copy missing"));
        QCOMPARE(run.result.count, 0);
    }

    // What a pass cannot read (a folder it cannot list, a file it cannot open; the pass runs as an
    // unprivileged user, for whom the modes count) keeps its copies and its rows, and is reported.
    void unreadableEntriesKeepTheirCopies()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run the pass as another user");
        // Everything the pass works in lies where that user can reach it, and belongs to it.
        SharedTempDir shared;
        QVERIFY(shared.isValid());
        const QString appFolder = QDir::currentPath();
        QVERIFY(QDir().mkpath(shared.filePath(QStringLiteral("app/data"))));
        QVERIFY(QDir::setCurrent(shared.filePath(QStringLiteral("app"))));
        const auto back = qScopeGuard([&]() { QDir::setCurrent(appFolder); });
        Task t;
        t.record.targetPath = shared.filePath(QStringLiteral("src"));
        t.record.savePath = shared.filePath(QStringLiteral("copy"));
        t.record.setting.redundance.atOnce = true;
        writeFile(t.src(QStringLiteral("locked/inner.txt")), "inner");
        writeFile(t.src(QStringLiteral("locked/sub/deeper.txt")), "deeper");
        writeFile(t.src(QStringLiteral("secret.txt")), "secret");
        writeFile(t.src(QStringLiteral("open.txt")), "open");
        clock.letFilesAge();
        const auto chownAll = [](const QString &root, uid_t uid) {
            QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            ::lchown(QFile::encodeName(root).constData(), uid, uid);
            while (it.hasNext())
                ::lchown(QFile::encodeName(it.next()).constData(), uid, uid);
        };
        chownAll(shared.path(), 65534);
        const auto restore = qScopeGuard([&]() {
            ::seteuid(0);
            ::setegid(0);
            ::chmod(QFile::encodeName(t.src(QStringLiteral("locked"))).constData(), 0755);
            chownAll(shared.path(), 0);
        });
        const auto asUser = [&](const std::function<void()> &pass) {
            QVERIFY(::setegid(65534) == 0 && ::seteuid(65534) == 0);
            pass();
            QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
        };
        QList<QVariantMap> rowsBefore;
        asUser([&]() {
            QVERIFY(runWorker(t.record, false).report.failure.isEmpty());
            rowsBefore = t.rows();
        });
        QCOMPARE(tree(t.record.savePath), tree(t.record.targetPath));
        QCOMPARE(rowsBefore.size(), 6);

        QVERIFY(::chmod(QFile::encodeName(t.src(QStringLiteral("locked"))).constData(), 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(t.src(QStringLiteral("secret.txt"))).constData(), 0) == 0);
        writeFile(t.src(QStringLiteral("open.txt")), "open, changed");
        QVERIFY(backdate(t.src(QStringLiteral("open.txt")), 5));
        clock.letFilesAge();
        t.record.fullScan = false;
        Run second;
        QList<QVariantMap> rowsAfter;
        asUser([&]() {
            second = runWorker(t.record, false);
            rowsAfter = t.rows();
        });
        QVERIFY(second.report.failure.isEmpty());
        for (const char *kept : {"locked/inner.txt", "locked/sub/deeper.txt", "secret.txt"})
            QVERIFY2(QFileInfo::exists(t.copy(QLatin1String(kept))), kept);
        QCOMPARE(content(t.copy(QStringLiteral("open.txt"))), QByteArray("open, changed"));
        QCOMPARE(second.result.changedFiles, QStringList{t.src(QStringLiteral("open.txt"))});
        QCOMPARE(rowsAfter.size(), rowsBefore.size());
        QStringList reported;
        for (const FailedItem &i : second.report.items)
            reported.append(i.path);
        reported.sort();
        QCOMPARE(reported, QStringList({t.src(QStringLiteral("locked")), t.src(QStringLiteral("secret.txt"))}));
        QCOMPARE(second.report.failedCount, 2);
        // Each with the reason the system gives and its own words (a file of mode 000 was once
        // "文件被占用或无法读取" with nothing after it).
        for (const FailedItem &i : second.report.items) {
            const bool folder = i.path == t.src(QStringLiteral("locked"));
            QCOMPARE(i.reason, folder ? Reason::FolderUnreadable : Reason::Permission);
            QCOMPARE(i.systemError, QString::fromLocal8Bit(std::strerror(EACCES)));
        }
    }

    // A file saved a moment before the pass is too young for its walk; the pass waits for it at the
    // end of its copy and takes it then (a file still being written then is told, and the next pass
    // takes it).
    void youngFilesAreCopiedOnceSettled()
    {
        Task t;
        // A clock of this test's own, on the system's time: files written now are young on it.
        MockClock young;
        writeFile(t.src(QStringLiteral("刚保存.txt")), "刚保存的文档");
        writeFile(t.src(QStringLiteral("新文件夹/里面.txt")), "inside");
        writeFile(t.src(QStringLiteral("growing.log")), "line 1\n");
        // Once the copy begins the clock moves on (no real wait) and the log grows meanwhile.
        const Run run = runWorker(t.record, false, QString(), false, [&](const QString &keyword) {
            if (keyword != QLatin1String("in_backup"))
                return;
            writeFile(t.src(QStringLiteral("growing.log")), "line 1\nline 2\n");
            young.letFilesAge();
        });
        QCOMPARE(content(t.copy(QStringLiteral("刚保存.txt"))), QByteArray("刚保存的文档"));
        QCOMPARE(content(t.copy(QStringLiteral("新文件夹/里面.txt"))), QByteArray("inside"));
        QVERIFY(!QFileInfo::exists(t.copy(QStringLiteral("growing.log"))));
        QCOMPARE(run.report.outcome, Outcome::Warning);
        QCOMPARE(run.report.failedCount, 1);
        QCOMPARE(run.report.items.value(0).reason, Reason::Writing);
        QCOMPARE(run.report.items.value(0).path, t.src(QStringLiteral("growing.log")));
        QCOMPARE(run.report.newItems, 3); // two files and a folder
        QCOMPARE(run.result.count, 3);
        QVERIFY(run.result.newFiles.contains(t.src(QStringLiteral("刚保存.txt"))));

        young.letFilesAge();
        t.record.fullScan = false;
        const Run next = runWorker(t.record, false);
        QCOMPARE(next.report.outcome, Outcome::Success);
        QCOMPARE(content(t.copy(QStringLiteral("growing.log"))), QByteArray("line 1\nline 2\n"));
        QCOMPARE(tree(t.record.savePath), tree(t.record.targetPath));
    }

    // A rewrite of the same size within the second the pass read the file keeps the stamp the row
    // has; the file is unsettled, so the next pass copies it again. The rows keep their meaning.
    void sameSecondRewriteReachesTheCopy()
    {
        Task t;
        const QString f = t.src(QStringLiteral("f"));
        writeFile(f, "BBBB");
        clock.letFilesAge();
        // Modified in a second a little ahead of the pass's clock, so that the pass reads it within two
        // seconds of it however slowly a loaded machine gets there.
        const qint64 second = Clock::currentMSecsSinceEpoch() / 1000 + 1;
        const auto setModified = [&](long ns) {
            const timespec times[2] = {{time_t(second), ns}, {time_t(second), ns}};
            QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), times, 0) == 0);
        };
        setModified(100000000);
        QCOMPARE(runWorker(t.record, false).report.outcome, Outcome::Success);
        QCOMPARE(content(t.copy(QStringLiteral("f"))), QByteArray("BBBB"));

        writeFile(f, "CCCC");
        setModified(900000000);
        t.record.fullScan = false;
        runWorker(t.record, false);
        QCOMPARE(content(t.copy(QStringLiteral("f"))), QByteArray("CCCC"));
        const QList<QVariantMap> rows = t.rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("editTime")).toLongLong(), second);

        // Once the second lies well behind, one more pass copies it a last time, then it is settled.
        clock.advance(10000);
        runWorker(t.record, false);
        clock.letFilesAge();
        QCOMPARE(runWorker(t.record, false).result.count, 0);
        QCOMPARE(content(t.copy(QStringLiteral("f"))), QByteArray("CCCC"));
    }

    // What the filters leave out is counted by kind, in the report and the history, and is never a
    // warning.
    void filtersCountWhatTheyLeaveOut_data()
    {
        QTest::addColumn<bool>("subFolders");
        QTest::addColumn<QList<int>>("expected"); // hidden, extension, shortcut, sub-folder, path
        QTest::newRow("default settings") << false << QList<int>{2, 1, 1, 0, 1};
        QTest::newRow("top folder only") << true << QList<int>{2, 1, 1, 1, 1};
    }

    void filtersCountWhatTheyLeaveOut()
    {
        QFETCH(bool, subFolders);
        QFETCH(QList<int>, expected);
        Task t;
        writeFile(t.src(QStringLiteral("项目/main.c")), "code");
        writeFile(t.src(QStringLiteral(".git/config")), "git");
        writeFile(t.src(QStringLiteral(".git/objects/a")), "object");
        writeFile(t.src(QStringLiteral(".env")), "SECRET=1");
        writeFile(t.src(QStringLiteral("旧快捷方式.lnk")), "lnk");
        writeFile(t.src(QStringLiteral("cache.tmp")), "tmp");
        writeFile(t.src(QStringLiteral("private.txt")), "private");
        writeFile(t.src(QStringLiteral("kept.txt")), "kept");
        t.record.setting.exclude.ext = QStringLiteral("tmp");
        t.record.setting.exclude.sub = subFolders;
        t.record.setting.exclPaths = {{QStringLiteral("file"), t.src(QStringLiteral("private.txt"))}};
        clock.letFilesAge();
        const Run run = runWorker(t.record, false);
        QCOMPARE(run.report.outcome, Outcome::Success);
        QCOMPARE(run.report.failedCount, 0);
        QList<int> counted;
        for (const SkipKind k : {SkipKind::Hidden, SkipKind::Extension, SkipKind::Shortcut, SkipKind::SubFolder,
                                 SkipKind::Path})
            counted << run.report.skipped[k];
        QCOMPARE(counted, expected);
        QVERIFY(QFileInfo::exists(t.copy(QStringLiteral("kept.txt"))));
        QCOMPARE(QFileInfo::exists(t.copy(QStringLiteral("项目/main.c"))), !subFolders);

        // The history keeps them, kind by kind.
        const QString conn = QStringLiteral("history");
        openDatabase(QStringLiteral("bak_") + QString::number(t.record.id), conn);
        QVERIFY(storePassReport(run.report, conn));
        PassReport stored;
        QVERIFY(loadLastBackupReport(conn, stored));
        closeDatabase(conn);
        for (int k = 0; k < kSkipKinds; ++k)
            QCOMPARE(stored.skipped.count[k], expected.at(k));
    }

    // A drive mounted inside the source and unplugged leaves its mount point, an empty folder on the
    // parent's disk (perhaps with a stray file written there meanwhile): the next pass in delete mode
    // deleted the drive's whole backup, with outcome ok. Now its copy and rows stay, the pass warns
    // (挂载的磁盘不在), and once the drive is back a pass brings the copy in line again.
    void unpluggedMountInsideTheSourceKeepsItsCopy_data()
    {
        QTest::addColumn<bool>("strayFile");
        QTest::newRow("empty mount point") << false;
        QTest::newRow("mount point holding a stray file") << true;
    }
    void unpluggedMountInsideTheSourceKeepsItsCopy()
    {
        QFETCH(bool, strayFile);
        Task t;
        writeFile(t.src(QStringLiteral("top.txt")), "top");
        std::optional<TestMount> drive(TestMount::tmpfs(t.src(QStringLiteral("drive")), "4m"));
        if (!drive->ok())
            QSKIP("needs root to mount a tmpfs");
        writeFile(t.src(QStringLiteral("drive/a.txt")), "a");
        writeFile(t.src(QStringLiteral("drive/sub/b.txt")), "b");
        clock.letFilesAge();
        QCOMPARE(runWorker(t.record, false).report.outcome, Outcome::Success);
        const QMap<QString, QByteArray> copied = tree(t.record.savePath);
        QCOMPARE(copied.size(), 3);
        const int rows = int(t.rows().size());

        drive.reset();
        QVERIFY(QDir(t.src(QStringLiteral("drive"))).isEmpty());
        if (strayFile)
            writeFile(t.src(QStringLiteral("drive/stray.txt")), "on the disk beneath");
        clock.letFilesAge();
        const Run unplugged = runWorker(t.record, false);
        QCOMPARE(unplugged.report.outcome, Outcome::Warning);
        QCOMPARE(unplugged.report.failedCount, 1);
        QCOMPARE(unplugged.report.items.value(0).reason, Reason::MountGone);
        QCOMPARE(unplugged.report.items.value(0).path, t.src(QStringLiteral("drive")));
        QCOMPARE(reasonText(Reason::MountGone), QStringLiteral("挂载的磁盘不在"));
        QCOMPARE(tree(t.record.savePath), copied);
        QCOMPARE(int(t.rows().size()), rows);
        // Still gone the pass after: still kept.
        QCOMPARE(runWorker(t.record, false).report.outcome, Outcome::Warning);
        QCOMPARE(tree(t.record.savePath), copied);

        if (strayFile)
            QVERIFY(QFile::remove(t.src(QStringLiteral("drive/stray.txt"))));
        drive.emplace(TestMount::tmpfs(t.src(QStringLiteral("drive")), "4m"));
        QVERIFY(drive->ok());
        writeFile(t.src(QStringLiteral("drive/a.txt")), "a");
        clock.letFilesAge();
        const Run back = runWorker(t.record, false);
        QCOMPARE(back.report.outcome, Outcome::Success);
        QCOMPARE(tree(t.record.savePath), tree(t.record.targetPath));
    }

    // Twin.txt and twin.txt in an ext4 source, and an exFAT copy folder, which folds case: the two
    // shared one copy file, and after one was deleted the other's copy held the wrong content for
    // good, every pass saying ok. Now the first by its bytes is copied, the other is reported
    // (名称仅大小写不同) and never reaches the copy, and the pass after the first is gone copies the
    // other with its own content.
    void caseTwinsOnAFoldingCopy()
    {
        Task t;
        const TestMount exfat = TestMount::exfat(t.dir.filePath(QStringLiteral("exfat.img")), t.dir.filePath(QStringLiteral("mnt")));
        if (!exfat.ok())
            QSKIP("needs root, /dev/fuse, mount.exfat-fuse, mkfs.exfat and a loop device");
        t.record.savePath = t.dir.filePath(QStringLiteral("mnt/copy"));
        writeFile(t.src(QStringLiteral("Twin.txt")), "upper");
        writeFile(t.src(QStringLiteral("twin.txt")), "lower, longer");
        writeFile(t.src(QStringLiteral("Dir/a.txt")), "upper folder");
        writeFile(t.src(QStringLiteral("dir/a.txt")), "lower folder");
        writeFile(t.src(QStringLiteral("other.txt")), "other");
        clock.letFilesAge();
        const Run first = runWorker(t.record, false);
        QCOMPARE(first.report.outcome, Outcome::Warning);
        QStringList twins;
        for (const FailedItem &i : first.report.items) {
            QCOMPARE(i.reason, Reason::CaseTwin);
            twins << i.path;
        }
        twins.sort();
        QCOMPARE(twins, QStringList({t.src(QStringLiteral("dir")), t.src(QStringLiteral("twin.txt"))}));
        QCOMPARE(reasonText(Reason::CaseTwin), QStringLiteral("名称仅大小写不同"));
        QCOMPARE(content(t.copy(QStringLiteral("Twin.txt"))), QByteArray("upper"));
        QCOMPARE(content(t.copy(QStringLiteral("Dir/a.txt"))), QByteArray("upper folder"));

        // A newcomer whose name sorts first never takes over the copy the winner has.
        writeFile(t.src(QStringLiteral("TWIN.txt")), "newcomer");
        t.record.fullScan = false;
        clock.letFilesAge();
        const Run newcomer = runWorker(t.record, false);
        QCOMPARE(newcomer.report.outcome, Outcome::Warning);
        QCOMPARE(newcomer.report.failedCount, 3);
        QCOMPARE(content(t.copy(QStringLiteral("Twin.txt"))), QByteArray("upper"));
        QVERIFY(QFile::remove(t.src(QStringLiteral("TWIN.txt"))));

        // The winner goes: the twin left is copied with its own content, and nothing else is lost.
        QVERIFY(QFile::remove(t.src(QStringLiteral("Twin.txt"))));
        QVERIFY(QDir(t.src(QStringLiteral("Dir"))).removeRecursively());
        clock.letFilesAge();
        const Run second = runWorker(t.record, false);
        QCOMPARE(second.report.outcome, Outcome::Success);
        QCOMPARE(content(t.copy(QStringLiteral("twin.txt"))), QByteArray("lower, longer"));
        QCOMPARE(content(t.copy(QStringLiteral("dir/a.txt"))), QByteArray("lower folder"));
        QCOMPARE(content(t.copy(QStringLiteral("other.txt"))), QByteArray("other"));
        QCOMPARE(runWorker(t.record, false).report.outcome, Outcome::Success);
        QCOMPARE(content(t.copy(QStringLiteral("twin.txt"))), QByteArray("lower, longer"));
    }

    // A file 40 folders of 200 bytes deep (a path of more than 8,000 bytes, beyond the system's
    // limit of 4,096): it was never backed up and was reported as changed on every pass. Now it is
    // backed up, and the passes after find nothing changed.
    void pathLongerThanTheSystemLimit_data()
    {
        QTest::addColumn<bool>("md5");
        QTest::newRow("by file information") << false;
        QTest::newRow("by MD5") << true;
    }
    void pathLongerThanTheSystemLimit()
    {
        QFETCH(bool, md5);
        Task t;
        t.record.setting.contrast.md5 = md5;
        writeFile(t.src(QStringLiteral("top.txt")), "top");
        QList<QByteArray> way;
        for (int i = 0; i < 40; ++i)
            way << QByteArray::number(i).rightJustified(3, '0') + QByteArray(197, 'd');
        const auto deepFile = [&way](const QString &root, bool make, const QByteArray &content) {
            int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
            for (const QByteArray &name : way) {
                if (make)
                    ::mkdirat(fd, name.constData(), 0755);
                const int sub = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
                ::close(fd);
                fd = sub;
            }
            QByteArray out("<missing>");
            if (fd >= 0) {
                const int f = make ? ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                   : ::openat(fd, "deep.txt", O_RDONLY | O_NOFOLLOW);
                if (f >= 0) {
                    if (make && ::write(f, content.constData(), size_t(content.size())) != content.size())
                        out = "<short>";
                    char buffer[256];
                    const ssize_t n = make ? 0 : ::read(f, buffer, sizeof buffer);
                    out = make ? content : QByteArray(buffer, int(qMax<ssize_t>(n, 0)));
                    ::close(f);
                }
                ::close(fd);
            }
            return out;
        };
        QCOMPARE(deepFile(t.record.targetPath, true, "deep"), QByteArray("deep"));
        clock.letFilesAge();
        const Run first = runWorker(t.record, false);
        QVERIFY2(first.report.outcome == Outcome::Success, qPrintable(first.report.items.value(0).path.right(40)
                                                                     + reasonText(first.report.items.value(0).reason)));
        QCOMPARE(deepFile(t.record.savePath, false, QByteArray()), QByteArray("deep"));
        t.record.fullScan = false;
        for (int pass = 0; pass < 2; ++pass) {
            const Run again = runWorker(t.record, false);
            QCOMPARE(again.report.outcome, Outcome::Success);
            QCOMPARE(again.result.count, 0);
        }
        // A change is found and copied.
        deepFile(t.record.targetPath, true, "deeper");
        clock.letFilesAge();
        const Run changed = runWorker(t.record, false);
        QCOMPARE(changed.report.outcome, Outcome::Success);
        QCOMPARE(changed.result.count, 1);
        QCOMPARE(deepFile(t.record.savePath, false, QByteArray()), QByteArray("deeper"));
    }

    // Names that are not valid UTF-8 (GBK, from older Chinese systems) are listed, copied, compared
    // and removed byte for byte; rows and the summary hold their surrogate-escape text.
    void namesThatAreNotUtf8()
    {
        Task t;
        t.record.setting.redundance.atOnce = true;
        const QByteArray gbkFile("\xd6\xd0\xce\xc4.txt"); // "中文.txt" in GBK
        const QByteArray gbkDir("\xb0\xa1\xc4\xea");     // "啊年" in GBK
        const QByteArray src = fs::encodeName(t.record.targetPath);
        const auto raw = [](const QByteArray &path, const QByteArray &body) {
            QFile f;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            QVERIFY(fd >= 0 && ::write(fd, body.constData(), size_t(body.size())) == body.size());
            ::close(fd);
        };
        QVERIFY(::mkdir((src + '/' + gbkDir).constData(), 0755) == 0);
        raw(src + '/' + gbkFile, "gbk file");
        raw(src + '/' + gbkDir + '/' + gbkFile, "gbk in gbk");
        clock.letFilesAge();
        const Run first = runWorker(t.record, false);
        QCOMPARE(first.result.count, 3);
        const QByteArray copy = fs::encodeName(t.record.savePath);
        struct stat st;
        QVERIFY(::stat((copy + '/' + gbkFile).constData(), &st) == 0);
        QVERIFY(::stat((copy + '/' + gbkDir + '/' + gbkFile).constData(), &st) == 0);
        QStringList paths;
        for (const QVariantMap &r : t.rows())
            paths.append(r.value(QStringLiteral("path")).toString());
        QVERIFY(paths.contains(t.record.targetPath + QStringLiteral("/\xdcd6\xdcd0\xdcce\xdcc4.txt")));
        for (const QString &p : paths)
            QCOMPARE(fs::encodeName(fs::decodeName(fs::encodeName(p))), fs::encodeName(p));

        t.record.fullScan = false;
        QCOMPARE(runWorker(t.record, false).result.count, 0);
        QVERIFY(::unlink((src + '/' + gbkFile).constData()) == 0);
        QVERIFY(::unlink((src + '/' + gbkDir + '/' + gbkFile).constData()) == 0);
        struct timespec past[2] = {{time(nullptr) - 5, 0}, {time(nullptr) - 5, 0}};
        QVERIFY(::utimensat(AT_FDCWD, (src + '/' + gbkDir).constData(), past, 0) == 0);
        clock.letFilesAge();
        const Run gone = runWorker(t.record, false);
        QCOMPARE(gone.result.changedDirs, QStringList{fs::decodeName(src + '/' + gbkDir)});
        QCOMPARE(t.rows().size(), 1);
        QVERIFY(::stat((copy + '/' + gbkFile).constData(), &st) != 0);
    }

    // An MD5 pass after the first walks the copy folder while it still reads the files: the list it
    // makes then is the redundancy step's only when the pass wrote nothing in the copy folder and
    // gave no rights; otherwise the step walks again after the copy.
    void md5PassListsRedundantBesideTheDigests_data()
    {
        QTest::addColumn<bool>("filling"); // the first MD5 pass of a task that compared by file information
        QTest::addColumn<QString>("change");
        for (const bool filling : {false, true}) {
            const char *kind = filling ? "filling, " : "MD5, ";
            QTest::newRow(qPrintable(QString::fromLatin1(kind) + "only deletions")) << filling << "none";
            QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a folder moved")) << filling << "move";
            QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a mode changed")) << filling << "mode";
            QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a file rewritten")) << filling << "edit";
        }
    }

    void md5PassListsRedundantBesideTheDigests()
    {
        QFETCH(bool, filling);
        QFETCH(QString, change);
        Task t;
        t.record.setting.redundance.atOnce = true;
        t.record.setting.contrast.md5 = !filling;
        for (int i = 0; i < 20; ++i)
            writeFile(t.src(QStringLiteral("d%1/f%2.txt").arg(i % 4).arg(i)), QByteArray("content ") + QByteArray::number(i));
        writeFile(t.src(QStringLiteral("gone.txt")), "deleted in the source");
        writeFile(t.src(QStringLiteral("x/inner.txt")), "a folder first");
        clock.letFilesAge();
        QCOMPARE(runWorker(t.record, false).report.outcome, Outcome::Success);
        t.record.setting.contrast.md5 = true;
        t.record.fullScan = false;

        QVERIFY(QFile::remove(t.src(QStringLiteral("gone.txt"))));
        writeFile(t.copy(QStringLiteral("stray/only.txt")), "never in the source");
        if (change == QLatin1String("edit"))
            writeFile(t.src(QStringLiteral("d0/f0.txt")), "rewritten, longer than before");
        // Its copy is moved along, after the copy folder was walked.
        if (change == QLatin1String("move"))
            QVERIFY(QDir().rename(t.src(QStringLiteral("x")), t.src(QStringLiteral("y"))));
        const QByteArray modeChanged = QFile::encodeName(t.src(QStringLiteral("d1/f1.txt")));
        if (change == QLatin1String("mode"))
            QVERIFY(::chmod(modeChanged.constData(), 0600) == 0);
        clock.letFilesAge();
        const Run run = runWorker(t.record, false);
        QCOMPARE(run.report.outcome, Outcome::Success);
        QCOMPARE(entries(t.record.savePath), entries(t.record.targetPath));
        // gone.txt, stray and what it holds; never what was moved away.
        QCOMPARE(run.report.removalsPlanned, qint64(3));
        QCOMPARE(run.report.removalsDone, qint64(3));
        QCOMPARE(run.report.movedItems > 0, change == QLatin1String("move"));
        struct stat src, copy;
        QVERIFY(::stat(modeChanged.constData(), &src) == 0);
        QVERIFY(::stat(QFile::encodeName(t.copy(QStringLiteral("d1/f1.txt"))).constData(), &copy) == 0);
        QCOMPARE(copy.st_mode & 07777, src.st_mode & 07777);
    }

    // A stop during a digest is seen between pieces: within a second's work in each digest phase.
    void stopDuringADigestWithinASecond_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("backedUp");
        QTest::addColumn<bool>("md5Before");
        QTest::newRow("first snapshot") << "first_bak" << false << true;
        QTest::newRow("MD5 filling") << "update_md5" << true << false;
        QTest::newRow("comparison") << "computing" << true << true;
    }

    void stopDuringADigestWithinASecond()
    {
        QFETCH(QString, phase);
        QFETCH(bool, backedUp);
        QFETCH(bool, md5Before);
        Task t;
        // A large sparse file: its digest takes seconds, its copy none of the disk.
        const QString big = t.src(QStringLiteral("big.bin"));
        writeFile(big, "x");
        QVERIFY(::truncate(QFile::encodeName(big).constData(), qint64(6) << 30) == 0);
        clock.letFilesAge();
        if (backedUp) {
            // As a pass before left it, without reading or copying the big file here: its row (with a
            // digest or without one) and a copy folder that holds something.
            const FileStamp s = fileStamp(big);
            const QString conn = QStringLiteral("setup");
            openDatabase(QStringLiteral("bak_") + QString::number(t.record.id), conn);
            QVERIFY(execSql(QStringLiteral("insert into main (path,type,createTime,editTime,fileSize,md5) "
                                           "values (?,'file',?,?,?,?)"),
                            conn, {big, s.createTime, s.editTime, s.fileSize,
                                   md5Before ? QStringLiteral("0123456789abcdef0123456789abcdef") : QString("")}));
            closeDatabase(conn);
            writeFile(t.copy(QStringLiteral("big.bin")), "an older copy");
            // Redundant, and listed while the digest still reads: a stopped pass deletes nothing.
            writeFile(t.copy(QStringLiteral("stray.txt")), "never in the source");
            t.record.setting.redundance.atOnce = true;
            t.record.lastTime = 1;
            t.record.fullScan = false;
        }
        t.record.setting.contrast.md5 = true;
        // The stop comes once the digest has read 64 MiB of the file.
        stopAfterReading = qint64(64) << 20;
        const auto noDelay = qScopeGuard([]() { stopAfterReading = 0; });
        const Run run = runWorker(t.record, false, phase);
        QVERIFY(run.stopToEndMSecs >= 0);
        // Within a second's work: after the stop the pass reads no more than a few pieces of the file
        // and spends a small part of a second of processor time, where reading on would read the rest
        // of its 6 GiB, seconds of processor time. Both hold at any speed of the machine; the time on
        // the clock also counts the waits of a loaded machine (for a processor, for the disk), so it is
        // shown, not bounded.
        const QString seen = QStringLiteral("%1 ms on the clock, %2 ms of processor time, %3 bytes read")
                                 .arg(run.stopToEndMSecs).arg(run.stopToEnd.cpuMSecs).arg(run.stopToEnd.bytesRead);
        QVERIFY2(run.stopToEnd.bytesRead >= 0 && run.stopToEnd.bytesRead < (qint64(64) << 20), qPrintable(seen));
        QVERIFY2(run.stopToEnd.cpuMSecs < 500, qPrintable(seen));
        QCOMPARE(run.keywords.last(), QStringLiteral("bak_over"));
        QCOMPARE(run.report.outcome, Outcome::Cancelled);
        if (backedUp)
            QCOMPARE(content(t.copy(QStringLiteral("stray.txt"))), QByteArray("never in the source"));
    }
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
