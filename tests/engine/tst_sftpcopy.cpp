// Whole passes of the worker into a copy folder on a real OpenSSH server on a loopback port: what
// lands there (checked on the server's side, its folder being on this machine), a pass without
// changes that writes nothing, deletions, versions sharing files by hard links, a restore from the
// server, refused connections and folders, and a connection cut in the middle of a pass.
#include "support/MockClock.h"
#include "support/SshServer.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include "engine/CopyFolders.h"
#include "engine/Restore.h"
#include "engine/RestorePoints.h"
#include "engine/Verify.h"
#include "engine/WorkerBackup.h"
#include "remote/SftpUrl.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct Entry {
    QByteArray content; // of a file; a folder has none
    bool isDir = false;
    quint32 mode = 0;
    qint64 mtime = 0; // whole seconds
    quint64 ino = 0;
    qint64 ctimeNs = 0;
};

// Every entry below root by relative path, read on the server's side (lstat: a link is no file).
QMap<QString, Entry> treeOf(const QString &root)
{
    QMap<QString, Entry> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st = {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        Entry e;
        e.isDir = S_ISDIR(st.st_mode);
        e.mode = st.st_mode & 07777;
        e.mtime = st.st_mtim.tv_sec;
        e.ino = st.st_ino;
        e.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        if (!e.isDir)
            e.content = fileContent(path);
        out.insert(path.mid(root.size() + 1), e);
    }
    return out;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; i += 4) {
        const quint32 v = random.generate();
        std::memcpy(data.data() + i, &v, size_t(qMin<qsizetype>(4, size - i)));
    }
    return data;
}

bool isTemp(const QString &rel)
{
    return rel.section(QLatin1Char('/'), -1).startsWith(QLatin1String(".qinglan-"));
}

// What the copy must hold of the source: every entry with its content, mode and modification second.
void compareTrees(const QString &source, const QString &copy)
{
    const QMap<QString, Entry> want = treeOf(source);
    const QMap<QString, Entry> have = treeOf(copy);
    QCOMPARE(have.keys(), want.keys());
    for (auto it = want.cbegin(); it != want.cend(); ++it) {
        const Entry &h = have.value(it.key());
        QVERIFY2(h.content == it->content, qPrintable(it.key()));
        QCOMPARE(h.isDir, it->isDir);
        QCOMPARE(h.mode, it->mode);
        if (!it->isDir)
            QCOMPARE(h.mtime, it->mtime);
    }
}

} // namespace

class TestSftpCopy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void passesKeepTheCopyEqual();
    void redundantItems_data();
    void redundantItems();
    void versionsShareByHardLinks();
    void restoreAndVerifyReadTheServer();
    void refusedPassesChangeNothing_data();
    void refusedPassesChangeNothing();
    void cutConnectionFailsThePass_data();
    void cutConnectionFailsThePass();

private:
    // A task whose copy folder is the server's folder name (made unless make is false).
    struct Task : TestTask {
        QString remoteRoot; // the copy folder on the server's side
        MockClock *clock = nullptr;
        PassReport pass()
        {
            // Files written until now are settled for the pass's walk, and each pass has a second of its own.
            clock->letFilesAge();
            return TestTask::pass();
        }
    };
    std::unique_ptr<Task> remoteTask(const QString &name, bool make = true);
    QString url(const QString &name) const { return remote::sftpUrlText(server->url(name)); }

    QTemporaryDir home;
    std::unique_ptr<MockClock> clock; // files age by moving it, not by sleeping
    std::unique_ptr<SshServer> server;
    int folders = 0;
};

void TestSftpCopy::initTestCase()
{
    initTestEnvironment();
    freshAppFolder();
    QVERIFY(home.isValid());
    // Host keys of the test's own; the key file of the task, never an agent.
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("SSH_AUTH_SOCK");
    clock = std::make_unique<MockClock>();
    server = std::make_unique<SshServer>();
    QString why;
    if (!server->start(&why))
        QSKIP(qPrintable(QStringLiteral("sshd cannot run here: ") + why));
}

void TestSftpCopy::init()
{
    QVERIFY(server->trustIn(home.path()));
}

std::unique_ptr<TestSftpCopy::Task> TestSftpCopy::remoteTask(const QString &name, bool make)
{
    auto task = std::make_unique<Task>();
    const QString folder = name + QString::number(++folders);
    task->remoteRoot = server->remoteFolder() + QLatin1Char('/') + folder;
    if (make)
        QDir().mkpath(task->remoteRoot);
    task->record.savePath = url(folder);
    task->clock = clock.get();
    task->record.setting.exclude.enable = false;
    task->record.setting.remote.identity = server->identityFile();
    return task;
}

void TestSftpCopy::passesKeepTheCopyEqual()
{
    const auto task = remoteTask(QStringLiteral("copy"));
    writeFile(task->src(QStringLiteral("a.txt")), "alpha");
    writeFile(task->src(QStringLiteral("sub/b.bin")), randomBytes(3 << 20, 1));
    writeFile(task->src(QStringLiteral("sub/deep/c.sh")), "#!/bin/sh\n");
    QFile::setPermissions(task->src(QStringLiteral("sub/deep/c.sh")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    QFile::setPermissions(task->src(QStringLiteral("a.txt")), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    for (const char *f : {"a.txt", "sub/b.bin", "sub/deep/c.sh"})
        QVERIFY(backdate(task->src(QLatin1String(f)), 100));

    PassReport first = task->pass();
    QCOMPARE(first.outcome, Outcome::Success);
    compareTrees(task->record.targetPath, task->remoteRoot);

    // Nothing changed: no entry of the server's folder is written, renamed or given a status again.
    const QMap<QString, Entry> before = treeOf(task->remoteRoot);
    const PassReport same = task->pass();
    QCOMPARE(same.outcome, Outcome::Success);
    QCOMPARE(same.bytesCopied, 0);
    const QMap<QString, Entry> after = treeOf(task->remoteRoot);
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QVERIFY2(after.value(it.key()).ino == it->ino, qPrintable(it.key()));
        QVERIFY2(after.value(it.key()).ctimeNs == it->ctimeNs, qPrintable(it.key()));
    }

    // A change reaches the copy as a whole new file; the others stay as they were. A temporary file
    // of a pass that was killed, in the way of its name (too young for the cleaning on entering the
    // folder), is taken away.
    writeFile(task->src(QStringLiteral("a.txt")), "alpha, longer now");
    const QString stale = task->remoteRoot + QLatin1Char('/') + QString::fromLatin1(copyTempName("a.txt"));
    writeFile(stale, "left by a pass that was killed");
    QVERIFY(backdate(stale, -86400));
    const PassReport changed = task->pass();
    QCOMPARE(changed.outcome, Outcome::Success);
    QCOMPARE(changed.changedItems, 1);
    compareTrees(task->record.targetPath, task->remoteRoot);
    QCOMPARE(treeOf(task->remoteRoot).value(QStringLiteral("sub/b.bin")).ino, before.value(QStringLiteral("sub/b.bin")).ino);

    // A folder renamed in the source is renamed on the server, its files not copied again.
    QVERIFY(QDir().rename(task->src(QStringLiteral("sub")), task->src(QStringLiteral("moved"))));
    const PassReport moved = task->pass();
    QCOMPARE(moved.outcome, Outcome::Success);
    QCOMPARE(moved.bytesCopied, 0);
    compareTrees(task->record.targetPath, task->remoteRoot);
    QCOMPARE(treeOf(task->remoteRoot).value(QStringLiteral("moved/b.bin")).ino, before.value(QStringLiteral("sub/b.bin")).ino);
}

void TestSftpCopy::redundantItems_data()
{
    QTest::addColumn<bool>("notDel");
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<bool>("recycle");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("deleted at once") << false << true << false << true;
    QTest::newRow("kept as chosen") << true << false << false << false;
    // A server has no recycle bin: the items stay, and the pass says so.
    QTest::newRow("recycle bin works as keep") << false << false << true << false;
}

void TestSftpCopy::redundantItems()
{
    QFETCH(bool, notDel);
    QFETCH(bool, atOnce);
    QFETCH(bool, recycle);
    QFETCH(bool, deleted);
    const auto task = remoteTask(QStringLiteral("redundant"));
    task->record.setting.redundance = {notDel, atOnce, recycle};
    for (const char *f : {"keep.txt", "gone.txt", "old/x.txt", "old/y/z.txt"})
        writeFile(task->src(QLatin1String(f)), f);
    QCOMPARE(task->pass().outcome, Outcome::Success);
    QFile::remove(task->src(QStringLiteral("gone.txt")));
    QDir(task->src(QStringLiteral("old"))).removeRecursively();

    const PassReport report = task->pass();
    QCOMPARE(report.deletedItems, 5); // gone.txt, old and the three entries below it
    QCOMPARE(QFileInfo::exists(task->remoteRoot + QStringLiteral("/gone.txt")), !deleted);
    QCOMPARE(QFileInfo::exists(task->remoteRoot + QStringLiteral("/old/y/z.txt")), !deleted);
    QVERIFY(QFileInfo::exists(task->remoteRoot + QStringLiteral("/keep.txt")));
    QCOMPARE(report.removalsDone, deleted ? 5 : 0);
    if (recycle) {
        QCOMPARE(report.outcome, Outcome::Warning);
        QVERIFY2(report.warning.contains(QStringLiteral("没有回收站")), qPrintable(report.warning));
    } else {
        QCOMPARE(report.outcome, Outcome::Success);
    }
}

void TestSftpCopy::versionsShareByHardLinks()
{
    const auto task = remoteTask(QStringLiteral("versioned"));
    const QString versions = server->remoteFolder() + QStringLiteral("/versions");
    QDir().mkpath(versions);
    TaskSetting::Version &v = task->record.setting.version;
    v.enable = true;
    v.num = 5;
    v.day = v.hour = v.minute = 0; // due on every pass
    v.saveDir = url(QStringLiteral("versions"));
    v.nameTpl = QStringLiteral("yyyymmdd-hhiiss");
    writeFile(task->src(QStringLiteral("same.bin")), randomBytes(100000, 2));
    writeFile(task->src(QStringLiteral("sub/edited.txt")), "one");
    QCOMPARE(task->pass().outcome, Outcome::Success);
    // Each pass makes a version: the first, and each later one that changes something.
    for (const char *text : {"two", "three!"}) {
        writeFile(task->src(QStringLiteral("sub/edited.txt")), text);
        QVERIFY(backdate(task->src(QStringLiteral("sub/edited.txt")), int(std::strlen(text)) * 100));
            QCOMPARE(task->pass().outcome, Outcome::Success);
    }

    const QStringList made = QDir(versions).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(made.size(), 3);
    const QMap<QString, Entry> older = treeOf(versions + QLatin1Char('/') + made.at(1));
    const QMap<QString, Entry> newer = treeOf(versions + QLatin1Char('/') + made.at(2));
    // The file left alone is one file in both versions; the edited one is a file of each.
    QCOMPARE(newer.value(QStringLiteral("same.bin")).ino, older.value(QStringLiteral("same.bin")).ino);
    QVERIFY(newer.value(QStringLiteral("sub/edited.txt")).ino != older.value(QStringLiteral("sub/edited.txt")).ino);
    QCOMPARE(older.value(QStringLiteral("sub/edited.txt")).content, QByteArray("two"));
    QCOMPARE(newer.value(QStringLiteral("sub/edited.txt")).content, QByteArray("three!"));
    compareTrees(task->record.targetPath, versions + QLatin1Char('/') + made.at(2));

    // A version folder on this machine cannot keep a server's copy: the step fails and says why.
    QTemporaryDir local;
    v.saveDir = local.path();
    writeFile(task->src(QStringLiteral("sub/edited.txt")), "four");
    const PassReport elsewhere = task->pass();
    QCOMPARE(elsewhere.outcome, Outcome::Warning);
    QCOMPARE(elsewhere.items.size(), 1);
    QCOMPARE(elsewhere.items.first().reason, Reason::VersionFailed);
    QVERIFY2(elsewhere.items.first().systemError.contains(QStringLiteral("同一服务器")),
             qPrintable(elsewhere.items.first().systemError));
    QVERIFY(QDir(local.path()).isEmpty());
}

void TestSftpCopy::restoreAndVerifyReadTheServer()
{
    const auto task = remoteTask(QStringLiteral("restored"));
    writeFile(task->src(QStringLiteral("r/one.txt")), "one");
    writeFile(task->src(QStringLiteral("two.bin")), randomBytes(2 << 20, 3));
    QVERIFY(backdate(task->src(QStringLiteral("two.bin")), 1000));
    QCOMPARE(task->pass().outcome, Outcome::Success);

    QTemporaryDir target;
    RestoreRequest request;
    request.point = restorePoints(task->record, {}).first();
    request.items = {QString()};
    request.target = target.path();
    request.keepPaths = false;
    request.keptRoots = {task->record.savePath};
    const std::atomic<bool> stop{false};
    const RestorePlan plan = planRestore(request, stop);
    QVERIFY2(!plan.failed, qPrintable(plan.failure));
    QCOMPARE(plan.files, 2);
    const PassReport report = runRestore(plan, stop);
    QCOMPARE(report.outcome, Outcome::Success);
    compareTrees(task->record.targetPath, target.path());

    // A copy damaged on the server (same size, same time, other bytes) is found and copied again.
    const QString damaged = task->remoteRoot + QStringLiteral("/r/one.txt");
    struct stat before = {};
    QVERIFY(::stat(QFile::encodeName(damaged).constData(), &before) == 0);
    writeFile(damaged, "0ne");
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(damaged).constData(), times, 0) == 0);
    // The pass ended after the source was last touched, as a real pass's stored end says.
    task->record.lastTime = int(::time(nullptr));
    const VerifyOutcome verified = runVerify(VerifyRequest{task->record, 100}, stop);
    QCOMPARE(verified.report.outcome, Outcome::Warning);
    QCOMPARE(verified.checked, 2);
    QCOMPARE(verified.report.items.size(), 1);
    QCOMPARE(verified.report.items.first().reason, Reason::CopyDamaged);
    compareTrees(task->record.targetPath, task->remoteRoot);

    // A source whose bytes changed after the last pass ended while its size and times stayed: the
    // copy on the server is the good one, and stays.
    const QString changed = task->src(QStringLiteral("r/one.txt"));
    QVERIFY(::stat(QFile::encodeName(changed).constData(), &before) == 0);
    writeFile(changed, "onE");
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(changed).constData(), times, 0) == 0);
    struct stat after = {};
    QVERIFY(::stat(QFile::encodeName(changed).constData(), &after) == 0);
    task->record.lastTime = int(after.st_ctim.tv_sec) - 1;
    const VerifyOutcome kept = runVerify(VerifyRequest{task->record, 100}, stop);
    QCOMPARE(kept.report.outcome, Outcome::Warning);
    QCOMPARE(kept.report.items.size(), 1);
    QCOMPARE(kept.report.items.first().reason, Reason::SourceChangedInPlace);
    QCOMPARE(fileContent(damaged), QByteArray("one"));
}

void TestSftpCopy::refusedPassesChangeNothing_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<Reason>("reason");
    QTest::newRow("unknown host key") << "unknown" << Reason::NoConnection;
    QTest::newRow("changed host key") << "changed" << Reason::NoConnection;
    QTest::newRow("key refused") << "key" << Reason::NoConnection;
    QTest::newRow("missing folder") << "missing" << Reason::CopyMissing;
}

void TestSftpCopy::refusedPassesChangeNothing()
{
    QFETCH(QString, refusal);
    QFETCH(Reason, reason);
    const auto task = remoteTask(QStringLiteral("refused"));
    writeFile(task->src(QStringLiteral("new.txt")), "new");
    // A backed-up task whose copy holds an item the source lost: a pass that went on would delete it.
    writeFile(task->remoteRoot + QStringLiteral("/old.txt"), "old");
    task->record.lastTime = 1;
    const QMap<QString, Entry> before = treeOf(task->remoteRoot);
    if (refusal == QLatin1String("unknown"))
        QVERIFY(QFile::remove(home.filePath(QStringLiteral(".ssh/known_hosts"))));
    else if (refusal == QLatin1String("changed"))
        QVERIFY(server->restart(true));
    else if (refusal == QLatin1String("key"))
        task->record.setting.remote.identity = server->makeKey(QStringLiteral("stranger"), QString(), false);
    else
        task->record.savePath += QStringLiteral("/not-there");

    const PassReport report = task->pass();
    QCOMPARE(report.outcome, Outcome::Failed);
    QCOMPARE(report.failureReason, reason);
    QVERIFY2(report.failure.endsWith(QStringLiteral("本次备份没有做任何更改。")), qPrintable(report.failure));
    const QMap<QString, Entry> after = treeOf(task->remoteRoot);
    QCOMPARE(after.keys(), before.keys());
    QCOMPARE(after.value(QStringLiteral("old.txt")).ctimeNs, before.value(QStringLiteral("old.txt")).ctimeNs);
    QVERIFY(!QFileInfo::exists(task->remoteRoot + QStringLiteral("/not-there")));
    if (refusal == QLatin1String("changed")) {
        // The next test's server is known again.
        QVERIFY(server->trustIn(home.path()));
    }
}

void TestSftpCopy::cutConnectionFailsThePass_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::addColumn<int>("boundMSecs");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("fileBytes");
    // Gone: the connection breaks off at once, and the pass ends within ten seconds of it.
    QTest::newRow("server stopped") << false << 10000 << 48 << (4 << 20);
    // Frozen (SIGSTOP): the connection knows itself cut only after its ten seconds of silence; the pass
    // ends within ten seconds of that, never making a new connection to wait on the same server.
    QTest::newRow("server frozen") << true << 20000 << 48 << (4 << 20);
    // Small files, each sent in one exchange: cut between its steps, none lands half done.
    QTest::newRow("small files, server stopped") << false << 10000 << 1500 << (100 << 10);
    QTest::newRow("small files, server frozen") << true << 20000 << 1500 << (100 << 10);
}

void TestSftpCopy::cutConnectionFailsThePass()
{
    QFETCH(bool, frozen);
    QFETCH(int, boundMSecs);
    QFETCH(int, files);
    QFETCH(int, fileBytes);
    const auto task = remoteTask(QStringLiteral("cut"));
    for (int i = 0; i < files; ++i)
        writeFile(task->src(QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'))), randomBytes(fileBytes, quint32(i)));

    clock->letFilesAge();
    WorkerBackup worker;
    worker.setTask(task->record);
    worker.start();
    // Once the first file has landed, the server is frozen (nothing more lands) and then ended.
    const QDir remoteDir(task->remoteRoot);
    const auto landed = [&]() {
        for (const QString &name : remoteDir.entryList(QDir::Files))
            if (!isTemp(name))
                return true;
        return false;
    };
    QElapsedTimer bound;
    bound.start();
    while (!landed() && !worker.isFinished() && bound.elapsed() < 120000)
        QThread::usleep(500);
    QVERIFY2(!worker.isFinished(), "the pass ended before the server could be stopped");
    server->pause();
    if (!frozen)
        server->stop();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(worker.wait(60000));
    const qint64 ms = clock.elapsed();
    const PassReport report = worker.passReport();
    QCOMPARE(report.outcome, Outcome::Failed);
    QCOMPARE(report.failureReason, Reason::ConnectionCut);
    QVERIFY2(report.failure.startsWith(QStringLiteral("连接已断开：")), qPrintable(report.failure));
    qInfo("the pass ended %lld ms after the cut", ms);
    QVERIFY2(ms < boundMSecs, qPrintable(QStringLiteral("the pass ended %1 ms after the cut").arg(ms)));
    // Whatever stands under a final name is complete.
    int complete = 0;
    for (const QString &name : remoteDir.entryList(QDir::Files)) {
        if (isTemp(name))
            continue;
        QVERIFY2(fileContent(remoteDir.filePath(name)) == fileContent(task->src(name)), qPrintable(name));
        ++complete;
    }
    QVERIFY(complete < files);
    // Never a file counted that did not land.
    QVERIFY2(report.bytesCopied <= qint64(complete) * fileBytes, qPrintable(QString::number(report.bytesCopied)));

    server->resume();
    QVERIFY(server->restart(false));
    task->record.lastTime = 1;
    const PassReport next = task->pass();
    QCOMPARE(next.outcome, Outcome::Success);
    compareTrees(task->record.targetPath, task->remoteRoot);
}

QTEST_GUILESS_MAIN(TestSftpCopy)
#include "tst_sftpcopy.moc"
