// Whole passes of the worker on real folders and a real task database: the reports and their
// order, stops at every stop point, full and differential copying, and what a failed or stopped
// copy leaves for the next pass.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "store/Sql.h"
#include "engine/Copying.h"
#include "engine/ItemListing.h"
#include "engine/Listing.h"
#include "engine/Digest.h"
#include "engine/Snapshot.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <functional>

namespace {

int nextTaskId = 1;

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
struct Task {
    QTemporaryDir dir;
    TaskRecord record;

    Task()
    {
        record.id = nextTaskId++;
        record.targetPath = dir.path() + QStringLiteral("/src");
        record.savePath = dir.path() + QStringLiteral("/copy");
        QDir().mkpath(record.targetPath);
        const QString conn = QStringLiteral("setup");
        openDatabase(QStringLiteral("bak_") + QString::number(record.id), conn);
        createSnapshotTable(conn);
        closeDatabase(conn);
    }
    QString src(const QString &rel) const { return record.targetPath + QLatin1Char('/') + rel; }
    QString copy(const QString &rel) const { return record.savePath + QLatin1Char('/') + rel; }

    QList<QVariantMap> rows() const
    {
        const QString conn = QStringLiteral("check");
        openDatabase(QStringLiteral("bak_") + QString::number(record.id), conn);
        const QList<QVariantMap> out = queryAll(QStringLiteral("select * from main order by id"), conn);
        closeDatabase(conn);
        return out;
    }
};

struct Run {
    QStringList keywords;
    PassResult result;
};

// One run of a worker; stopAt raises the stop flag from inside the worker as that report is sent,
// and onReport runs there for every report. Afterwards the record learns its pass time, as the
// window stores it.
Run runWorker(TaskRecord &task, bool automatic, const QString &stopAt = {}, bool stopFirst = false,
              const std::function<void(const QString &keyword)> &onReport = {})
{
    Run run;
    QMutex m;
    WorkerBackup worker;
    worker.setTask(task);
    worker.setAutoMode(automatic);
    QObject::connect(&worker, &WorkerBackup::signalRet, &worker, [&](const MysignalRetType &s) {
        QMutexLocker l(&m);
        run.keywords.append(s.keyword);
        if (s.taskId != task.id)
            run.keywords.append(QStringLiteral("<wrong id>"));
        if (s.keyword == stopAt)
            worker.requestStop();
        if (onReport)
            onReport(s.keyword);
    }, Qt::DirectConnection);
    if (stopFirst)
        worker.requestStop();
    worker.start();
    worker.wait();
    run.result = worker.passResult();
    task.lastTime = int(std::trunc(QDateTime::currentMSecsSinceEpoch() / 1000.0));
    return run;
}

// Every entry below root, folders marked with a trailing "/", files with their content.
QMap<QString, QByteArray> entries(const QString &root)
{
    const ItemListing items = listItems(root);
    QMap<QString, QByteArray> out;
    for (const QString &d : items.dirs)
        out.insert(d.mid(root.size()) + QLatin1Char('/'), QByteArray());
    for (const QString &f : items.files)
        out.insert(f.mid(root.size()), content(f));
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
        QCryptographicHash digest(QCryptographicHash::Md5);
        QVERIFY(copyFileTo(src, dst, go, &digest));
        QCOMPARE(content(dst), content(src));
        QCOMPARE(QString::fromLatin1(digest.result().toHex()), fileMd5(src));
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
};

QTEST_GUILESS_MAIN(TestWorker)
#include "tst_worker.moc"
