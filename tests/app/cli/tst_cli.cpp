// qinglange-cli, the built tool run as a separate process on a small task of this test's own data/
// folder: its commands and exit codes, its texts in both languages, and the task lock it shares with
// the window (the window's side of that lock: tests/ui/tst_windowandtool).
#include "support/SshServer.h"
#include "support/TestSupport.h"
#include "support/ToolRun.h"

#include "common/Time.h"
#include "engine/PassPause.h"
#include "engine/TaskLock.h"
#include "remote/SftpUrl.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/GlobalTable.h"
#include "store/Sql.h"
#include "store/SnapshotTable.h"
#include "store/TaskTable.h"
#include "store/VersionTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestCli : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    QString cli;
    int taskId = 0;
    QString source, copy;

    ToolRun run(const QStringList &args, const QString &lang = QStringLiteral("C.UTF-8"))
    {
        return runTool(cli, args, lang);
    }

    static QList<QList<QByteArray>> items(const QByteArray &out) { return toolItems(out); }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        const QString here = freshAppFolder();
        // Beside data/, the tool takes this folder for the application folder, as the window would.
        cli = here + QStringLiteral("/qinglange-cli");
        QFile::remove(cli);
        QVERIFY(QFile::copy(QStringLiteral(QINGLAN_CLI), cli));

        source = tmp.filePath(QStringLiteral("src"));
        copy = tmp.filePath(QStringLiteral("copy"));
        writeFile(source + QStringLiteral("/a.txt"), "alpha");
        writeFile(source + QStringLiteral("/sub/b.txt"), "beta");
        writeFile(source + QStringLiteral("/.env"), "left out by the default filters");
        TaskRecord task;
        task.targetPath = source;
        task.savePath = copy;
        task.note = QStringLiteral("照片\t备份");
        openDatabase(kMainDatabase);
        QVERIFY(insertTask(task));
        taskId = findTaskRow(source, copy).value(QStringLiteral("id")).toInt();
        openDatabase(taskDatabaseName(taskId));
        QVERIFY(createSnapshotTable(taskDatabaseName(taskId)));
        closeDatabase(taskDatabaseName(taskId));
    }

    void help()
    {
        const ToolRun en = run({QStringLiteral("--help")});
        QCOMPARE(en.exitCode, 0);
        for (const char *command : {"list", "run ID", "history ID", "versions ID PATH", "restore ID PATH", "verify ID"})
            QVERIFY2(en.out.contains(command), command);
        QVERIFY(en.out.startsWith("Usage: qinglange-cli"));
        const ToolRun zh = run({QStringLiteral("help")}, QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(zh.exitCode, 0);
        QVERIFY(QString::fromUtf8(zh.out).startsWith(QStringLiteral("用法：qinglange-cli")));
        // No command is a usage error that shows the usage.
        const ToolRun bare = run({});
        QCOMPARE(bare.exitCode, 64);
        QVERIFY2(bare.err.startsWith(QStringLiteral("Usage: qinglange-cli")), qPrintable(bare.err));
        QVERIFY(bare.out.isEmpty());
        const ToolRun version = run({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QByteArray("qinglange-cli " QINGLAN_VERSION "\n"));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown command") << QStringList{"backup"} << "unknown command: backup";
        QTest::newRow("no id") << QStringList{"run"} << "run needs a task id";
        QTest::newRow("id not positive") << QStringList{"history", "0"} << "a task id is a positive whole number: 0";
        QTest::newRow("no task of the source") << QStringList{"history", "/no/such/source"}
                                               << "no task has the source folder /no/such/source";
        QTest::newRow("version with more") << QStringList{"--version", "list"} << "unknown argument: list";
        QTest::newRow("no path") << QStringList{"versions", "1"} << "versions needs a task id and a path";
        QTest::newRow("full and diff") << QStringList{"run", "1", "--full", "--diff"} << "--full and --diff exclude each other";
        QTest::newRow("option of another command") << QStringList{"run", "1", "--to", "/tmp"} << "unknown argument: --to";
        QTest::newRow("bad existing choice") << QStringList{"restore", "1", "a.txt", "--existing", "all"}
                                             << "--existing takes skip, older or replace";
        QTest::newRow("missing value") << QStringList{"restore", "1", "a.txt", "--version"} << "--version needs a value";
        QTest::newRow("no such task") << QStringList{"run", "999"} << "there is no task 999";
        QTest::newRow("pause for no time") << QStringList{"pause", "1", "--for", "0"} << "--for takes minutes from 1 to 10080";
        QTest::newRow("pause for words") << QStringList{"pause", "1", "--for", "ever"} << "--for takes minutes from 1 to 10080";
        QTest::newRow("path outside the source") << QStringList{"versions", "1", "../etc/passwd"}
                                                 << "the path is not inside the task's source folder: ../etc/passwd";
        QTest::newRow("add without a copy folder") << QStringList{"add", "--source", "/tmp"} << "add needs --source and --copy";
        QTest::newRow("add with an option of run") << QStringList{"add", "--source", "/tmp", "--copy", "/c", "--full"}
                                                   << "unknown argument: --full";
        QTest::newRow("a key where no copy folder is reached") << QStringList{"history", "1", "--identity", "/k"}
                                                               << "unknown argument: --identity";
        QTest::newRow("a key file that cannot be read") << QStringList{"run", "1", "--identity", "/no/such/key"}
                                                        << "cannot read the key file /no/such/key";
        QTest::newRow("a host key for a local copy") << QStringList{"add", "--source", "/tmp", "--copy", "/c", "--accept-host-key", "SHA256:x"}
                                                     << "--accept-host-key goes with an sftp:// copy folder only";
        QTest::newRow("a key for a local copy") << QStringList{"add", "--source", "/tmp", "--copy", "/c", "--identity", "/k"}
                                                << "--identity goes with an sftp:// copy folder only";
        // Each address that is no remote folder is refused as it stands, before anything is stored.
        for (const char *url : {"sftp://nas/backup", "sftp://u@nas:0/backup", "sftp://u@nas:65536/backup", "sftp://u@nas",
                                "sftp://u@nas/a/../b", "sftp://u@/backup", "sftp://u@nas/a\tb"}) {
            const QString text = QString::fromLatin1(url);
            QTest::addRow("add to %s", url) << QStringList{"add", "--source", "/tmp", "--copy", text}
                                          << "a remote folder's address is sftp://user@host[:port]/absolute-path: " + text;
        }
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const ToolRun r = run(args);
        QCOMPARE(r.exitCode, 64);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // list, then run, then list again: the pass is the window's, its time stored as the window stores it.
    void listAndRun()
    {
        const QList<QList<QByteArray>> before = items(run({QStringLiteral("list")}).out);
        QCOMPARE(before.size(), 1);
        QCOMPARE(before.at(0), QList<QByteArray>({QByteArray::number(taskId), source.toUtf8(), copy.toUtf8(),
                                                  QStringLiteral("照片\\t备份").toUtf8(), "-", "-"}));

        const ToolRun pass = run({QStringLiteral("run"), QString::number(taskId)});
        QCOMPARE(pass.exitCode, 0);
        const QList<QList<QByteArray>> result = items(pass.out);
        QCOMPARE(result.size(), 1);
        // outcome, new, changed, deleted, bytes, not backed up, seconds, left out by the filters
        QCOMPARE(result.at(0).mid(0, 6), QList<QByteArray>({"ok", "3", "0", "0", "9", "0"}));
        QCOMPARE(result.at(0).value(7), QByteArray("hidden 1"));
        QVERIFY(QFile::exists(copy + QStringLiteral("/sub/b.txt")));

        const QList<QList<QByteArray>> after = items(run({QStringLiteral("list")}).out);
        QVERIFY(after.at(0).at(4) != "-");
        QCOMPARE(after.at(0).at(5), QByteArray("ok"));
        QVERIFY(loadTasks().at(0).lastTime > 0);

        // The history the worker wrote, newest first: start, end, kind, outcome, counts, bytes, failed,
        // sentence, left out by the filters.
        const QList<QList<QByteArray>> history = items(run({QStringLiteral("history"), QString::number(taskId)}).out);
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.at(0).mid(2), QList<QByteArray>({"full", "ok", "3", "0", "0", "9", "0", "-", "hidden 1"}));
        const ToolRun zh = run({QStringLiteral("history"), QString::number(taskId)}, QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(items(zh.out).at(0).mid(2, 2), QList<QByteArray>({QStringLiteral("全量").toUtf8(), QStringLiteral("成功").toUtf8()}));
        QCOMPARE(items(zh.out).at(0).value(10), QStringLiteral("隐藏 1").toUtf8());
    }

    // A pass that cannot do its job exits 2 with its sentence; one stopped by a signal exits 3.
    void runOutcomes()
    {
        TaskRecord gone;
        gone.targetPath = tmp.filePath(QStringLiteral("no-such-source"));
        gone.savePath = tmp.filePath(QStringLiteral("gone-copy"));
        QVERIFY(insertTask(gone));
        const int goneId = findTaskRow(gone.targetPath, gone.savePath).value(QStringLiteral("id")).toInt();
        const ToolRun failed = run({QStringLiteral("run"), QString::number(goneId)});
        QCOMPARE(failed.exitCode, 2);
        QCOMPARE(items(failed.out).last().at(0), QByteArray("failed"));
        QVERIFY2(failed.err.contains(gone.targetPath), qPrintable(failed.err));
        // In the locale's language, the sentence too; in Chinese under a Chinese locale.
        QVERIFY2(failed.err.contains(QStringLiteral("The source folder is missing")), qPrintable(failed.err));
        const ToolRun zh = run({QStringLiteral("history"), QString::number(goneId)}, QStringLiteral("zh_CN.UTF-8"));
        QVERIFY2(QString::fromUtf8(zh.out).contains(QStringLiteral("源目录不存在或无法读取")), zh.out.constData());
        const ToolRun en = run({QStringLiteral("history"), QString::number(goneId)});
        QVERIFY2(en.out.contains("The source folder is missing"), en.out.constData());

        // A first pass digesting 1 GiB in MD5 mode: long enough to be stopped once it holds the task.
        TaskRecord big;
        big.targetPath = tmp.filePath(QStringLiteral("big"));
        big.savePath = tmp.filePath(QStringLiteral("big-copy"));
        big.setting.contrast.md5 = true;
        big.setting.contrast.info = false;
        QDir().mkpath(big.targetPath);
        for (int i = 0; i < 1024; ++i) {
            QFile file(big.targetPath + QStringLiteral("/f%1.bin").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1 << 20));
        }
        QVERIFY(insertTask(big));
        const int bigId = findTaskRow(big.targetPath, big.savePath).value(QStringLiteral("id")).toInt();
        QProcess p;
        p.setProcessEnvironment(toolEnvironment());
        p.start(cli, {QStringLiteral("run"), QString::number(bigId)});
        const QString lockFile = QStringLiteral("data/task_%1.lock").arg(bigId);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lockFile), 20000);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 3);
        QCOMPARE(items(p.readAllStandardOutput()).last().at(0), QByteArray("cancelled"));
    }

    // Most of the source gone: the pass deletes nothing, says so and ends with a warning; run with
    // --allow-deletions it deletes.
    void heldDeletionsNeedConfirmation()
    {
        TaskRecord guarded;
        guarded.targetPath = tmp.filePath(QStringLiteral("guarded"));
        guarded.savePath = tmp.filePath(QStringLiteral("guarded-copy"));
        for (int i = 0; i < 14; ++i)
            writeFile(guarded.targetPath + QStringLiteral("/f%1.txt").arg(i), "g");
        const int made = insertTask(guarded);
        QVERIFY(made > 0);
        const QString id = QString::number(made);
        QCOMPARE(run({QStringLiteral("run"), id}).exitCode, 0);
        for (int i = 0; i < 12; ++i)
            QVERIFY(QFile::remove(guarded.targetPath + QStringLiteral("/f%1.txt").arg(i)));
        const ToolRun held = run({QStringLiteral("run"), id}, QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(held.exitCode, 1);
        QVERIFY2(held.err.contains(QStringLiteral("将从副本删除 12 项（86%），已暂停删除，请确认")), qPrintable(held.err));
        QCOMPARE(QDir(guarded.savePath).entryList(QDir::Files).size(), 14);
        const ToolRun confirmed = run({QStringLiteral("run"), id, QStringLiteral("--allow-deletions")});
        QCOMPARE(confirmed.exitCode, 0);
        QCOMPARE(QDir(guarded.savePath).entryList(QDir::Files).size(), 2);
    }

    // A main database that is there but cannot be read is an error naming the file, never "no tasks"
    // or a wrong command line.
    void unreadableMainDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("args");
        for (const char *kind : {"damaged", "emptied", "dangling link"}) {
            QTest::addRow("%s, list", kind) << QString::fromLatin1(kind) << QStringList{"list"};
            QTest::addRow("%s, run", kind) << QString::fromLatin1(kind) << QStringList{"run", "1"};
        }
    }

    void unreadableMainDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, args);
        const QString file = QStringLiteral("data/main.db");
        const QString kept = QStringLiteral("data/main.db.kept");
        closeDatabase(kMainDatabase);
        // The good database is its file with its log beside it: they are put aside and back together.
        const QStringList sides{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
        for (const QString &side : sides)
            QVERIFY(!QFile::exists(file + side) || QFile::rename(file + side, kept + side));
        const auto back = qScopeGuard([&]() {
            for (const QString &side : sides) {
                QFile::remove(file + side);
                QFile::rename(kept + side, file + side);
            }
            openDatabase(kMainDatabase);
        });
        if (kind == QLatin1String("damaged"))
            writeFile(file, QByteArray(64 * 1024, '\x5a'));
        else if (kind == QLatin1String("emptied"))
            writeFile(file, QByteArray());
        else
            QVERIFY(QFile::link(tmp.filePath(QStringLiteral("nowhere.db")), file));
        const ToolRun r = run(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("main.db")), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // The kept states of a file: the copy folder, then each version, with how each compares.
    void versions()
    {
        writeFile(copy + QStringLiteral("/a.txt"), "alpha");
        QVERIFY(backdate(copy + QStringLiteral("/a.txt"), 0));
        const QString saveDir = tmp.filePath(QStringLiteral("versions"));
        writeFile(saveDir + QStringLiteral("/0101-000000/a.txt"), "old alpha");
        TaskRecord task = loadTasks().at(0);
        task.setting.version.saveDir = saveDir;
        QVERIFY(storeTaskSetting(taskId, task.setting));
        QVERIFY(insertVersionRow(taskId, QStringLiteral("0101-000000"), 1000, kMainDatabase));

        const ToolRun r = run({QStringLiteral("versions"), QString::number(taskId), QStringLiteral("a.txt")});
        QCOMPARE(r.exitCode, 0);
        const QList<QList<QByteArray>> states = items(r.out);
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0).at(0), QByteArray("copy"));
        QCOMPARE(states.at(0).at(2), QByteArray("file"));
        QCOMPARE(states.at(0).at(3), QByteArray("5"));
        QCOMPARE(states.at(1).at(0), QByteArray("0101-000000"));
        QCOMPARE(states.at(1).at(3), QByteArray("9"));
        QCOMPARE(states.at(1).at(5), QByteArray("differs from source"));

        const ToolRun zh = run({QStringLiteral("versions"), QString::number(taskId), QStringLiteral("a.txt")},
                              QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(items(zh.out).at(1).at(5), QStringLiteral("与源文件不同").toUtf8());
        QCOMPARE(items(zh.out).at(0).at(0), QStringLiteral("备份目录").toUtf8());

        // A path neither the copy folder nor a version has: said, and a failure.
        const ToolRun never = run({QStringLiteral("versions"), QString::number(taskId), QStringLiteral("never.txt")});
        QCOMPARE(never.exitCode, 2);
        QVERIFY(never.out.isEmpty());
        QVERIFY2(never.err.contains(QStringLiteral("never.txt was never kept")), qPrintable(never.err));
    }

    // A task named by its source folder, as stored: absolute, with a trailing slash, or relative to
    // where the tool starts; a source two tasks share names neither.
    void taskBySourceFolder()
    {
        const QByteArray byId = run({QStringLiteral("versions"), QString::number(taskId), QStringLiteral("a.txt")}).out;
        QVERIFY(!byId.isEmpty());
        const QStringList names = {source, source + QStringLiteral("/"),
                                   QDir(QDir::currentPath()).relativeFilePath(source)};
        for (const QString &name : names) {
            const ToolRun r = run({QStringLiteral("versions"), name, QStringLiteral("a.txt")});
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(r.out, byId);
        }

        TaskRecord twin;
        twin.targetPath = source;
        twin.savePath = tmp.filePath(QStringLiteral("twin-copy"));
        QVERIFY(insertTask(twin));
        const int twinId = findTaskRow(twin.targetPath, twin.savePath).value(QStringLiteral("id")).toInt();
        const ToolRun ambiguous = run({QStringLiteral("history"), source});
        QCOMPARE(ambiguous.exitCode, 64);
        QVERIFY(ambiguous.out.isEmpty());
        QVERIFY2(ambiguous.err.contains(QStringLiteral("belongs to several tasks (ids %1, %2)").arg(taskId).arg(twinId)),
                 qPrintable(ambiguous.err));
        QVERIFY(deleteTaskRow(twinId));
    }

    // restore: back to the original place, skipping what is there; from a version into another
    // folder; a link in the way makes a warning; each recorded in the history as a restore.
    void restore()
    {
        QVERIFY(QFile::remove(source + QStringLiteral("/a.txt")));
        const QString id = QString::number(taskId);
        const ToolRun back = run({QStringLiteral("restore"), id, QStringLiteral("a.txt")});
        QCOMPARE(back.exitCode, 0);
        // outcome, written, replaced, bytes, not restored
        QCOMPARE(items(back.out), QList<QList<QByteArray>>({{"ok", "1", "0", "5", "0"}}));
        QCOMPARE(fileContent(source + QStringLiteral("/a.txt")), QByteArray("alpha"));

        const ToolRun again = run({QStringLiteral("restore"), id, QStringLiteral(".")});
        QCOMPARE(again.exitCode, 0);
        const QList<QList<QByteArray>> skipped = items(again.out);
        QCOMPARE(skipped.size(), 3);
        QCOMPARE(skipped.at(0), QList<QByteArray>({"target_exists", (source + QStringLiteral("/a.txt")).toUtf8()}));
        QCOMPARE(skipped.last(), QList<QByteArray>({"ok", "0", "0", "0", "2"}));

        const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
        const ToolRun old = run({QStringLiteral("restore"), id, QStringLiteral("a.txt"), QStringLiteral("--version"),
                                QStringLiteral("0101-000000"), QStringLiteral("--to"), elsewhere,
                                QStringLiteral("--existing"), QStringLiteral("replace")});
        QCOMPARE(old.exitCode, 0);
        QCOMPARE(fileContent(elsewhere + QStringLiteral("/a.txt")), QByteArray("old alpha"));

        // The source's sub is a link to a folder elsewhere now: nothing is written through it.
        const QString outside = tmp.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        QVERIFY(QDir(source + QStringLiteral("/sub")).removeRecursively());
        QVERIFY(QFile::link(outside, source + QStringLiteral("/sub")));
        const ToolRun refused = run({QStringLiteral("restore"), id, QStringLiteral("sub/b.txt")}, QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(items(refused.out).at(0).at(0), QStringLiteral("目标路径中有链接，为安全起见未写入").toUtf8());
        QCOMPARE(items(refused.out).last().at(0), QStringLiteral("有警告").toUtf8());
        QVERIFY(QDir(outside).isEmpty());
        QVERIFY(QFile::remove(source + QStringLiteral("/sub")));

        const ToolRun noVersion = run({QStringLiteral("restore"), id, QStringLiteral("a.txt"), QStringLiteral("--version"),
                                      QStringLiteral("9999-999999")});
        QCOMPARE(noVersion.exitCode, 64);
        QVERIFY(noVersion.err.contains(QStringLiteral("no version 9999-999999")));

        const QList<QList<QByteArray>> history = items(run({QStringLiteral("history"), id}).out);
        QCOMPARE(history.at(0).mid(2, 2), QList<QByteArray>({"restore", "warning"}));
        QCOMPARE(history.at(1).mid(2, 2), QList<QByteArray>({"restore", "ok"}));

        TaskLock windowLock(taskId);
        QVERIFY(windowLock.tryLock());
        QCOMPARE(run({QStringLiteral("restore"), id, QStringLiteral("a.txt")}).exitCode, 75);
    }

    // verify: a clean copy reads back with nothing written and exit 0; a byte flipped in the copy,
    // its time put back, is named on its own line, mended, and the verify exits 1; the history keeps
    // both as verifies.
    void verify()
    {
        TaskRecord task;
        task.targetPath = tmp.filePath(QStringLiteral("verify-src"));
        task.savePath = tmp.filePath(QStringLiteral("verify-copy"));
        for (const QString &name : {QStringLiteral("one.txt"), QStringLiteral("two.txt")})
            writeFile(task.targetPath + QLatin1Char('/') + name, "verify " + name.toUtf8());
        QVERIFY(insertTask(task));
        const QString id = QString::number(findTaskRow(task.targetPath, task.savePath).value(QStringLiteral("id")).toInt());
        QCOMPARE(run({QStringLiteral("run"), id}).exitCode, 0);

        const ToolRun clean = run({QStringLiteral("verify"), id});
        QCOMPARE(clean.exitCode, 0);
        // outcome, files read, bytes read, mended, bytes written, share
        QCOMPARE(items(clean.out), QList<QList<QByteArray>>({{"ok", "2", "28", "0", "0", "1/1"}}));

        const QString damaged = task.savePath + QStringLiteral("/two.txt");
        struct stat before = {};
        QVERIFY(::stat(QFile::encodeName(damaged).constData(), &before) == 0);
        {
            QFile f(damaged);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write("V");
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(damaged).constData(), times, 0) == 0);
        const ToolRun found = run({QStringLiteral("verify"), id, QStringLiteral("--percent"), QStringLiteral("100")});
        QCOMPARE(found.exitCode, 1);
        const QList<QList<QByteArray>> lines = items(found.out);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).at(0), QByteArray("copy_damaged"));
        QCOMPARE(lines.at(0).at(1), (task.targetPath + QStringLiteral("/two.txt")).toUtf8());
        QCOMPARE(lines.at(1), QList<QByteArray>({"warning", "2", "28", "1", "14", "1/1"}));
        QCOMPARE(fileContent(damaged), QByteArray("verify two.txt"));

        const QList<QList<QByteArray>> history = items(run({QStringLiteral("history"), id}).out);
        QCOMPARE(history.at(0).mid(2, 2), QList<QByteArray>({"verify", "warning"}));
        QCOMPARE(history.at(1).mid(2, 2), QList<QByteArray>({"verify", "ok"}));
        QCOMPARE(run({QStringLiteral("verify"), id, QStringLiteral("--percent"), QStringLiteral("0")}).exitCode, 64);
    }

    // Run by a user without root's rights: a kept folder of mode 0555 is filled all the same and gets
    // its mode once it is full, and a kept setuid file comes back without its setuid bit.
    void restoreAsAnotherUser()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        const SharedTempDir shared;
        QVERIFY(shared.isValid());
        const QString app = shared.filePath(QStringLiteral("app"));
        const QString src = shared.filePath(QStringLiteral("src"));
        const QString kept = shared.filePath(QStringLiteral("copy"));
        QVERIFY(QDir().mkpath(app) && QDir().mkpath(src));
        QVERIFY(QFile::copy(cli, app + QStringLiteral("/qinglange-cli")));
        writeFile(kept + QStringLiteral("/ro/f.txt"), "in a read-only folder");
        writeFile(kept + QStringLiteral("/tool"), "#!/bin/sh\n");
        // An empty original place is refused, as a pass refuses an empty source.
        writeFile(src + QStringLiteral("/own.txt"), "the user's own");
        QVERIFY(::chmod(QFile::encodeName(kept + QStringLiteral("/tool")).constData(), 04755) == 0);

        // The user's own application folder, with the task in its own main.db.
        const QString here = QDir::currentPath();
        closeDatabase(kMainDatabase);
        QVERIFY(QDir::setCurrent(app));
        ensureMainDatabase();
        openDatabase(kMainDatabase);
        TaskRecord task;
        task.targetPath = src;
        task.savePath = kept;
        QVERIFY(insertTask(task));
        closeDatabase(kMainDatabase);
        QVERIFY(QDir::setCurrent(here));
        openDatabase(kMainDatabase);
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), shared.path()});
        QVERIFY(chown.waitForFinished() && chown.exitCode() == 0);
        QVERIFY(::chmod(QFile::encodeName(kept + QStringLiteral("/ro")).constData(), 0555) == 0);

        QProcess p;
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), app + QStringLiteral("/qinglange-cli"),
                                            QStringLiteral("restore"), QStringLiteral("1"), QStringLiteral(".")});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, out.constData());
        QCOMPARE(fileContent(src + QStringLiteral("/ro/f.txt")), QByteArray("in a read-only folder"));
        struct stat st;
        QVERIFY(::stat(QFile::encodeName(src + QStringLiteral("/ro")).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0555));
        QVERIFY(::stat(QFile::encodeName(src + QStringLiteral("/tool")).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0755));
        QCOMPARE(st.st_uid, uid_t(65534));
        ::chmod(QFile::encodeName(src + QStringLiteral("/ro")).constData(), 0755);
        ::chmod(QFile::encodeName(kept + QStringLiteral("/ro")).constData(), 0755);
    }

    // schedule: the next time of day in local time, and the catch-up owed for a last pass before the
    // latest time; without times of day the interval from the last pass, never a catch-up.
    void schedule()
    {
        const TaskRecord task = loadTasks().at(0);
        const auto restore = qScopeGuard([&]() {
            storeTaskSetting(taskId, task.setting);
            storeLastTime(taskId, task.lastTime);
        });
        const QDateTime now = QDateTime::currentDateTime();
        TaskSetting s = task.setting;
        s.autoBak.times = {QTime(3, 0)};
        QVERIFY(storeTaskSetting(taskId, s));
        QDateTime next(now.date(), QTime(3, 0));
        if (next <= now)
            next = QDateTime(now.date().addDays(1), QTime(3, 0));
        for (const int lastTime : {int(now.toSecsSinceEpoch()) - 2 * 86400, int(now.toSecsSinceEpoch())}) {
            QVERIFY(storeLastTime(taskId, lastTime));
            const ToolRun r = run({QStringLiteral("schedule"), QString::number(taskId)});
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(items(r.out), (QList<QList<QByteArray>>{{next.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8(),
                                                            lastTime < now.toSecsSinceEpoch() ? "catch-up due" : "no catch-up"}}));
        }
        s.autoBak.times.clear();
        s.autoBak.hour = 2;
        QVERIFY(storeTaskSetting(taskId, s));
        const ToolRun interval = run({QStringLiteral("schedule"), QString::number(taskId)});
        QCOMPARE(items(interval.out),
                 (QList<QList<QByteArray>>{{now.addSecs(2 * 3600 + s.autoBak.minute * 60 + s.autoBak.second)
                                                .toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8(), "no catch-up"}}));
    }

    // pause and resume reach a pass running elsewhere (its lock held here) through the request file
    // beside the lock, 0; with none running, 2.
    void pauseAndResume()
    {
        const QString id = QString::number(taskId);
        QCOMPARE(run({QStringLiteral("pause"), id}).exitCode, 2);
        QCOMPARE(pauseRequestedUntil(taskId), -1);
        QCOMPARE(run({QStringLiteral("resume"), id}).exitCode, 2);
        TaskLock windowLock(taskId);
        QVERIFY(windowLock.tryLock());
        QCOMPARE(run({QStringLiteral("pause"), id}).exitCode, 0);
        QCOMPARE(pauseRequestedUntil(taskId), 0);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(run({QStringLiteral("pause"), id, QStringLiteral("--for"), QStringLiteral("60")}).exitCode, 0);
        const qint64 until = pauseRequestedUntil(taskId);
        // The tool runs 5 seconds ahead (its test clock).
        QVERIFY(until >= before + 3600 * 1000 && until <= QDateTime::currentMSecsSinceEpoch() + 3600 * 1000 + 10000);
        QCOMPARE(run({QStringLiteral("resume"), id}).exitCode, 0);
        QCOMPARE(pauseRequestedUntil(taskId), -1);
    }

    // A task the window runs (its lock held in this process) is refused by the tool: 75 and a
    // sentence naming the window.
    void busyWhileTheWindowRunsIt()
    {
        TaskLock windowLock(taskId);
        QVERIFY(windowLock.tryLock());
        const ToolRun r = run({QStringLiteral("run"), QString::number(taskId)});
        QCOMPARE(r.exitCode, 75);
        QVERIFY2(r.err.contains(QStringLiteral("is in use by the QingLanGe Backup window")), qPrintable(r.err));
        windowLock.unlock();
        QCOMPARE(run({QStringLiteral("run"), QString::number(taskId)}).exitCode, 0);
    }

    // add: a task of the given folders with the defaults for new tasks, its id printed; then listed
    // and run like any other. Folders that clash with each other or with a task there is are refused
    // with the dialog's sentence and nothing is stored; an sftp:// copy folder is stored in the form the
    // window writes, its key file (named relative to where the tool starts) as an absolute path.
    void add()
    {
        const QString src = tmp.filePath(QStringLiteral("add-src"));
        const QString dst = tmp.filePath(QStringLiteral("add-copy"));
        writeFile(src + QStringLiteral("/n.txt"), "new");
        TaskSetting defaults;
        defaults.exclude.ext = QStringLiteral("tmp");
        defaults.exclPaths = {{QStringLiteral("dir"), src + QStringLiteral("/cache")},
                              {QStringLiteral("dir"), tmp.filePath(QStringLiteral("elsewhere"))}};
        QVERIFY(storeDefaultSetting(defaults));
        const ToolRun made = run({QStringLiteral("add"), QStringLiteral("--source"), QDir::current().relativeFilePath(src),
                                  QStringLiteral("--copy"), dst, QStringLiteral("--note"), QStringLiteral("新任务")});
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        QCOMPARE(items(made.out).size(), 1);
        const QByteArray id = items(made.out).at(0).at(0);
        const QList<QList<QByteArray>> listed = items(run({QStringLiteral("list")}).out);
        QCOMPARE(listed.last().mid(0, 4), QList<QByteArray>({id, src.toUtf8(), dst.toUtf8(), QStringLiteral("新任务").toUtf8()}));
        const TaskRecord stored = taskFromRow(findTaskRow(src, dst));
        TaskSetting expected = defaults;
        expected.exclPaths.removeLast();
        QCOMPARE(stored.setting, expected);
        QVERIFY(stored.setting.remote.identity.isEmpty());
        const ToolRun pass = run({QStringLiteral("run"), QString::fromLatin1(id)});
        QVERIFY2(pass.exitCode == 0, qPrintable(pass.err));
        QCOMPARE(fileContent(dst + QStringLiteral("/n.txt")), QByteArray("new"));
        QVERIFY(storeDefaultSetting(TaskSetting()));

        const QString key = writeFile(tmp.filePath(QStringLiteral("keys/id_ed25519")), "not read by add");
        const QString other = tmp.filePath(QStringLiteral("add-src2"));
        QDir().mkpath(other);
        const QString taskText = QStringLiteral("task %1").arg(QString::fromLatin1(id));
        const struct {
            QStringList args;
            QString says;
        } refused[] = {
            {{src, dst}, QStringLiteral("cannot lie inside, or hold, the folders of ") + taskText},
            {{other, dst + QStringLiteral("/deeper")}, QStringLiteral("cannot lie inside, or hold, the folders of ") + taskText},
            {{other, src}, QStringLiteral("cannot lie inside, or hold, the folders of ") + taskText},
            {{other, other + QStringLiteral("/copy")}, QStringLiteral("the source and the copy folder cannot lie inside each other")},
            // A server on this machine serves its folders: they are tested as local ones (port 1: refused
            // before any connection).
            {{other, QStringLiteral("sftp://backup@localhost:1") + other + QStringLiteral("/copy")},
             QStringLiteral("the source and the copy folder cannot lie inside each other")},
            {{other, QStringLiteral("sftp://backup@127.0.0.1:1") + dst + QStringLiteral("/deeper")},
             QStringLiteral("cannot lie inside, or hold, the folders of ") + taskText},
            {{tmp.filePath(QStringLiteral("no-such-folder")), tmp.filePath(QStringLiteral("c"))},
             QStringLiteral("the source folder does not exist or is no folder")},
            {{other, QStringLiteral("sftp://backup@nas/srv"), QStringLiteral("--identity"), key + QStringLiteral(".gone")},
             QStringLiteral("cannot read the key file ") + key + QStringLiteral(".gone")},
        };
        const int before = loadTasks().size();
        for (const auto &c : refused) {
            const ToolRun r = run(QStringList{QStringLiteral("add"), QStringLiteral("--source"), c.args.at(0),
                                              QStringLiteral("--copy"), c.args.at(1)} + c.args.mid(2));
            QCOMPARE(r.exitCode, 64);
            QVERIFY2(r.err.contains(c.says), qPrintable(r.err));
            QVERIFY(r.out.isEmpty());
        }
        QCOMPARE(loadTasks().size(), before);

        // Versions on in the defaults: they would lie off the copy folder's server. Refused before any
        // connection (nothing listens on port 1).
        TaskSetting withVersions;
        withVersions.version.enable = true;
        withVersions.version.saveDir = tmp.filePath(QStringLiteral("versions-elsewhere"));
        QVERIFY(storeDefaultSetting(withVersions));
        const ToolRun versionsOff = run({QStringLiteral("add"), QStringLiteral("--source"), other, QStringLiteral("--copy"),
                                         QStringLiteral("sftp://backup@127.0.0.1:1/srv")});
        QCOMPARE(versionsOff.exitCode, 64);
        QVERIFY2(versionsOff.err.contains(QStringLiteral("the versions of a copy folder on a server are kept on that server")),
                 qPrintable(versionsOff.err));
        QVERIFY(storeDefaultSetting(TaskSetting()));
        QCOMPARE(loadTasks().size(), before);
    }

    // A task whose copy folder is on a server (an sshd of the test's own), made by add with the
    // server's key file once its host key is trusted: run copies the source there, a second run finds
    // nothing to do; list, history, versions, verify and restore take it as any task; --identity stands
    // in for one run.
    void remoteCopyFolder()
    {
        SshServer server;
        QString why;
        if (!server.start(&why))
            QSKIP(qPrintable(why));
        // The tool's known_hosts is that of a home of the test's own, empty at first; no agent, so that
        // the key file is what logs in.
        const QString home = tmp.filePath(QStringLiteral("ssh-home"));
        QDir().mkpath(home);
        const QByteArray homeBefore = qgetenv("HOME");
        const QByteArray agentBefore = qgetenv("SSH_AUTH_SOCK");
        qputenv("HOME", QFile::encodeName(home));
        qunsetenv("SSH_AUTH_SOCK");
        const auto back = qScopeGuard([&]() {
            qputenv("HOME", homeBefore);
            if (!agentBefore.isEmpty())
                qputenv("SSH_AUTH_SOCK", agentBefore);
        });
        const QString src = tmp.filePath(QStringLiteral("remote-src"));
        writeFile(src + QStringLiteral("/a.txt"), "to the server");
        writeFile(src + QStringLiteral("/照片/b.bin"), QByteArray(300 * 1024, 'b'));
        const QString url = remote::sftpUrlText(server.url(QStringLiteral("备份")));
        const QString onServer = server.remoteFolder() + QStringLiteral("/备份");
        const QStringList add{QStringLiteral("add"), QStringLiteral("--source"), src, QStringLiteral("--copy"), url,
                              QStringLiteral("--identity"), server.identityFile()};
        const int before = loadTasks().size();

        // Tested before it is made, as the dialog tests it: an unknown host key is shown by its
        // fingerprint and trusted only when that fingerprint is given back; a folder missing there (a
        // pass never makes one) is said. Nothing is stored until both hold.
        const QString fingerprint = server.hostKeyFingerprint();
        for (const QStringList &more : {QStringList(), QStringList{QStringLiteral("--accept-host-key"), QStringLiteral("SHA256:x")}}) {
            const ToolRun unknown = run(add + more);
            QCOMPARE(unknown.exitCode, 2);
            QVERIFY2(unknown.err.contains(QStringLiteral("--accept-host-key ") + fingerprint), qPrintable(unknown.err));
            QVERIFY2(unknown.err.contains(QStringLiteral("Unknown host key: ") + fingerprint), qPrintable(unknown.err));
            QVERIFY(unknown.out.isEmpty());
            QVERIFY(!QFile::exists(home + QStringLiteral("/.ssh/known_hosts")));
        }
        // The connection's sentence in the tool's language, as every other.
        const ToolRun unknownInChinese = run(add, QStringLiteral("zh_CN.UTF-8"));
        QVERIFY2(unknownInChinese.err.contains(QStringLiteral("主机密钥未知：") + fingerprint), qPrintable(unknownInChinese.err));
        const ToolRun missing = run(add + QStringList{QStringLiteral("--accept-host-key"), fingerprint});
        QCOMPARE(missing.exitCode, 2);
        QVERIFY2(missing.err.contains(QStringLiteral("the folder does not exist on the server (no pass makes it): ") + url),
                 qPrintable(missing.err));
        QCOMPARE(loadTasks().size(), before);
        QVERIFY(fileContent(home + QStringLiteral("/.ssh/known_hosts")).contains(server.knownHostsLine().split(' ').value(2)));
        QVERIFY(QDir().mkpath(onServer));
        const ToolRun made = run(add);
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        const QString id = QString::fromLatin1(items(made.out).at(0).at(0));
        QCOMPARE(items(run({QStringLiteral("list")}).out).last().mid(0, 3),
                 QList<QByteArray>({id.toLatin1(), src.toUtf8(), url.toUtf8()}));
        QCOMPARE(taskFromRow(findTaskRow(src, url)).setting.remote.identity, server.identityFile());
        // The same server folder, or one inside it, by another user's name: the same folder.
        const ToolRun inside = run({QStringLiteral("add"), QStringLiteral("--source"), tmp.path(), QStringLiteral("--copy"),
                                    remote::sftpUrlText(server.url(QStringLiteral("备份/年"))).replace(
                                        QStringLiteral("sftp://") + server.url().user, QStringLiteral("sftp://other"))},
                                   QStringLiteral("zh_CN.UTF-8"));
        QCOMPARE(inside.exitCode, 64);
        QVERIFY2(inside.err.contains(QStringLiteral("不能与已有任务（编号 %1）的文件夹相互包含").arg(id)), qPrintable(inside.err));

        const ToolRun first = run({QStringLiteral("run"), id});
        QVERIFY2(first.exitCode == 0, qPrintable(first.err + QString::fromUtf8(first.out)));
        QCOMPARE(items(first.out).last().mid(0, 5), QList<QByteArray>({"ok", "3", "0", "0", "307213"}));
        const ProgramRun same = runProgram(QStringLiteral("diff"), {QStringLiteral("-r"), src, onServer});
        QVERIFY2(same.ok, qPrintable(same.error + same.output));
        const ToolRun again = run({QStringLiteral("run"), id});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(items(again.out).last().mid(0, 5), QList<QByteArray>({"ok", "0", "0", "0", "0"}));
        const QList<QList<QByteArray>> history = items(run({QStringLiteral("history"), id}).out);
        QCOMPARE(history.size(), 2);
        QCOMPARE(history.at(0).mid(2, 2), QList<QByteArray>({"differential", "ok"}));

        const QList<QList<QByteArray>> states = items(run({QStringLiteral("versions"), id, QStringLiteral("a.txt")}).out);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.at(0).mid(2), QList<QByteArray>({"file", "13", states.at(0).at(4), "same as source"}));
        const ToolRun verified = run({QStringLiteral("verify"), id});
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.err));
        QCOMPARE(items(verified.out), QList<QList<QByteArray>>({{"ok", "2", "307213", "0", "0", "1/1"}}));
        QVERIFY(QFile::remove(src + QStringLiteral("/a.txt")));
        const ToolRun restored = run({QStringLiteral("restore"), id, QStringLiteral("a.txt")});
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
        QCOMPARE(items(restored.out), QList<QList<QByteArray>>({{"ok", "1", "0", "13", "0"}}));
        QCOMPARE(fileContent(src + QStringLiteral("/a.txt")), QByteArray("to the server"));

        // A key file for one run: one the server does not take fails that run, the stored one stays and
        // serves the next; a task with a local copy folder takes none.
        const QString stranger = server.makeKey(QStringLiteral("stranger"), QString(), false);
        const ToolRun refusedKey = run({QStringLiteral("run"), id, QStringLiteral("--identity"), stranger});
        QCOMPARE(refusedKey.exitCode, 2);
        QCOMPARE(taskFromRow(findTaskRow(src, url)).setting.remote.identity, server.identityFile());
        QCOMPARE(run({QStringLiteral("verify"), id}).exitCode, 0);
        const ToolRun local = run({QStringLiteral("run"), QString::number(taskId), QStringLiteral("--identity"), stranger});
        QCOMPARE(local.exitCode, 64);
        QVERIFY2(local.err.contains(QStringLiteral("--identity goes with a task whose copy folder is on a server")),
                 qPrintable(local.err));
    }
};

QTEST_GUILESS_MAIN(TestCli)

#include "tst_cli.moc"
