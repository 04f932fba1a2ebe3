// The command-line pass runner's outcomes, as scripts see them: the result line and the exit status
// of each way a pass ends, and with --auto the worst of its passes. Runs the built passrun; the
// unwritable folder and the full disk are real (an unprivileged user via setpriv, a tmpfs; root only
// where root is needed).
#include "support/SshServer.h"
#include "support/TestSupport.h"

#include "engine/PassReport.h"
#include "remote/SftpUrl.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPassrun = QStringLiteral(QINGLAN_PASSRUN);
constexpr uid_t kNobody = 65534;

bool isRoot()
{
    return ::geteuid() == 0;
}

// Hands path (and what lies below it) to the unprivileged user the passes run as.
void giveAway(const QString &path)
{
    if (!isRoot())
        return;
    ::chown(QFile::encodeName(path).constData(), kNobody, kNobody);
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        giveAway(dir.filePath(name));
}

// A pass leaves entries born less than two seconds ago to a later pass; their birth time cannot be
// set back, so passrun's clock runs this far ahead (a test build reads it).
const QString kClockAhead = QStringLiteral("5000");

// A field of passrun's result line.
QString resultField(const QString &output, const QString &name)
{
    const QRegularExpression field(QStringLiteral("^result .*\\b") + name + QStringLiteral("=(\\S+)"),
                                   QRegularExpression::MultilineOption);
    return field.match(output).captured(1);
}

// passrun where the unprivileged user can run it: the build folder may lie below a home only its
// owner enters.
QString reachablePassrun()
{
    static const SharedTempDir shared;
    static const QString program = isRoot() ? copyOfProgram(shared, kPassrun) : kPassrun;
    return program;
}

struct Folders {
    SharedTempDir tmp; // reachable by the unprivileged user
    QString data, source, copy;

    Folders()
    {
        data = tmp.filePath(QStringLiteral("app"));
        source = tmp.filePath(QStringLiteral("src"));
        copy = tmp.filePath(QStringLiteral("copy"));
        writeFile(source + QStringLiteral("/a.txt"), "alpha");
        writeFile(source + QStringLiteral("/sub/b.txt"), "beta");
        QDir().mkpath(data);
        giveAway(tmp.path());
    }

    QStringList args(const QStringList &more = {}) const
    {
        return QStringList{QStringLiteral("--data"), data, QStringLiteral("--source"), source, QStringLiteral("--copy"),
                           copy} + more;
    }
};

// passrun with args, as the unprivileged user when run as root.
void start(QProcess &p, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QINGLAN_CLOCK_OFFSET_MS"), kClockAhead);
    if (isRoot()) {
        env.insert(QStringLiteral("HOME"), QDir::tempPath());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                       QStringLiteral("--clear-groups"), reachablePassrun()} + args);
    } else {
        p.setProcessEnvironment(env);
        p.start(kPassrun, args);
    }
}

struct PassRun {
    int exitCode = -1;
    QString output;
};

PassRun passrun(const QStringList &args)
{
    QProcess p;
    start(p, args);
    PassRun run;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    run.exitCode = p.exitCode();
    run.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return run;
}

// Reads passrun's output until a line equal to line; false when it ends first.
bool waitForLine(QProcess &p, const QByteArray &line, QByteArray &seen)
{
    while (true) {
        while (p.canReadLine()) {
            const QByteArray l = p.readLine();
            seen += l;
            if (l.trimmed() == line)
                return true;
        }
        if (!p.waitForReadyRead(60000))
            return false;
    }
}

// Hands path and what lies below it back to root.
void takeBack(const QString &path)
{
    if (!isRoot())
        return;
    ::chown(QFile::encodeName(path).constData(), 0, 0);
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        takeBack(dir.filePath(name));
}

// The items the newest pass of the only task in data left in its history. The data folder becomes
// root's: the store opens only databases of the user it runs as.
QList<FailedItem> newestItems(const Folders &f)
{
    takeBack(f.data);
    const QString current = QDir::currentPath();
    QDir::setCurrent(f.data);
    const QString connection = QStringLiteral("check");
    openDatabase(kMainDatabase, QStringLiteral("check_main"));
    const int id = findTaskRow(f.source, f.copy, QStringLiteral("check_main")).value(QStringLiteral("id")).toInt();
    closeDatabase(QStringLiteral("check_main"));
    openDatabase(taskDatabaseName(id), connection);
    const QList<QPair<qint64, PassReport>> passes = loadPassReports(connection);
    const QList<FailedItem> items = passes.isEmpty() ? QList<FailedItem>() : loadFailedItems(passes.first().first, connection);
    closeDatabase(connection);
    QDir::setCurrent(current);
    return items;
}

enum class Case { Success, Unwritable, SourceMissing, DiskFull };

} // namespace

Q_DECLARE_METATYPE(Case)

class TestPassrun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    // The table of outcomes: result line and exit status.
    void outcomes_data()
    {
        QTest::addColumn<Case>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("failed");
        QTest::newRow("成功") << Case::Success << 0 << "ok" << 0;
        QTest::newRow("有警告: a folder of the copy the pass cannot write") << Case::Unwritable << 1 << "warning" << 1;
        QTest::newRow("失败: source missing") << Case::SourceMissing << 2 << "failed" << 0;
        QTest::newRow("失败: disk full") << Case::DiskFull << 2 << "failed" << 1;
    }

    void outcomes()
    {
        QFETCH(Case, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, outcome);
        QFETCH(int, failed);

        Folders f;
        std::optional<TestMount> disk;
        QStringList args = f.args();
        if (kind == Case::Unwritable) {
            const PassRun first = passrun(f.args());
            QCOMPARE(first.exitCode, 0);
            writeFile(f.source + QStringLiteral("/sub/b.txt"), "beta, changed");
            giveAway(f.source);
            // Root's folder when the pass is not root's, else one the pass itself cannot write.
            const QString locked = f.copy + QStringLiteral("/sub");
            if (isRoot())
                QVERIFY(::chown(QFile::encodeName(locked).constData(), 0, 0) == 0);
            QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        } else if (kind == Case::Success) {
            // Left out by the default filters: counted, no warning.
            writeFile(f.source + QStringLiteral("/.env"), "hidden");
            writeFile(f.source + QStringLiteral("/旧快捷方式.lnk"), "shortcut");
            giveAway(f.source);
        } else if (kind == Case::SourceMissing) {
            args = QStringList{QStringLiteral("--data"), f.data, QStringLiteral("--source"), f.source + QStringLiteral("-gone"),
                               QStringLiteral("--copy"), f.copy};
        } else if (kind == Case::DiskFull) {
            disk.emplace(TestMount::tmpfs(f.copy, "64k"));
            if (!disk->ok())
                QSKIP("cannot mount a tmpfs here");
            writeFile(f.source + QStringLiteral("/big.bin"), QByteArray(512 * 1024, 'x'));
            giveAway(f.source);
            giveAway(f.copy);
        }

        const PassRun run = passrun(args);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
        QCOMPARE(resultField(run.output, QStringLiteral("outcome")), outcome);
        // On a full disk, which small files also find no room depends on how the copies interleave.
        if (kind == Case::DiskFull)
            QVERIFY2(resultField(run.output, QStringLiteral("failed")).toInt() >= failed, qPrintable(run.output));
        else
            QCOMPARE(resultField(run.output, QStringLiteral("failed")).toInt(), failed);
        if (kind == Case::Success)
            QCOMPARE(resultField(run.output, QStringLiteral("bytes")).toLongLong(), qint64(9));
        QCOMPARE(resultField(run.output, QStringLiteral("skipped")).toInt(), kind == Case::Success ? 2 : 0);
        if (exitCode == 2)
            QVERIFY2(run.output.contains(QStringLiteral("\nfailure ")), qPrintable(run.output));
        if (kind == Case::Unwritable) {
            const QList<FailedItem> items = newestItems(f);
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.first().path, f.source + QStringLiteral("/sub/b.txt"));
            QCOMPARE(items.first().operation, Operation::Copy);
            QCOMPARE(items.first().reason, Reason::Permission);
            QFile::setPermissions(f.copy + QStringLiteral("/sub"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // A stop during a pass (here: while the first snapshot's digests are taken) ends it as cancelled.
    void cancelled()
    {
        Folders f;
        for (int i = 0; i < 1000; ++i) {
            QFile file(f.source + QStringLiteral("/sparse/f%1.bin").arg(i));
            QDir().mkpath(f.source + QStringLiteral("/sparse"));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1 << 20));
            file.close();
        }
        giveAway(f.source);
        QProcess p;
        start(p, f.args({QStringLiteral("--md5")}));
        QByteArray seen;
        QVERIFY(waitForLine(p, "first_bak", seen));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(60000));
        const QString output = QString::fromUtf8(seen + p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 3, qPrintable(output));
        QCOMPARE(resultField(output, QStringLiteral("outcome")), QStringLiteral("cancelled"));
    }

    // An automatic run exits with the worst outcome of its passes: a first pass that failed, a
    // second that succeeded, then a stop between passes.
    void automaticRunGivesTheWorst()
    {
        Folders f;
        // The source comes back in one step, settled: a rename keeps the birth times.
        const QString away = f.source + QStringLiteral("-away");
        QVERIFY(QDir().rename(f.source, away));
        QProcess p;
        start(p, f.args({QStringLiteral("--auto"), QStringLiteral("1")}));
        QByteArray seen;
        QVERIFY(waitForLine(p, "one_time_over", seen));
        QVERIFY(seen.contains("failure "));
        QVERIFY(QDir().rename(away, f.source));
        QDir().mkpath(f.copy);
        giveAway(f.copy);
        QVERIFY(waitForLine(p, "one_time_over", seen));
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(60000));
        const QString output = QString::fromUtf8(seen + p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 2, qPrintable(output));
        QCOMPARE(resultField(output, QStringLiteral("outcome")), QStringLiteral("failed"));
        QCOMPARE(output.count(QStringLiteral("failure ")), 1);
        QVERIFY2(QFile::exists(f.copy + QStringLiteral("/a.txt")), qPrintable(output));
    }

    // To a copy folder on a server (an sshd of the test's own): the key file given is kept in the
    // settings of the task passrun makes, and the pass copies the source there. With the server's
    // host key unknown the pass fails, writes nothing there and names the key's fingerprint.
    void copyToAServer()
    {
        SshServer server;
        QString why;
        if (!server.start(&why))
            QSKIP(qPrintable(why));
        const QTemporaryDir tmp;
        const QString data = tmp.filePath(QStringLiteral("app"));
        const QString source = tmp.filePath(QStringLiteral("src"));
        const QString home = tmp.filePath(QStringLiteral("home"));
        writeFile(source + QStringLiteral("/a.txt"), "alpha");
        writeFile(source + QStringLiteral("/sub/b.txt"), "beta");
        QDir().mkpath(home);
        // A copy folder on a server is made by its owner, never by a pass.
        QDir().mkpath(server.remoteFolder() + QStringLiteral("/copy"));
        const QString url = remote::sftpUrlText(server.url(QStringLiteral("copy")));
        // As the user the server lets in (the test's own), with a home of its own and no agent.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QINGLAN_CLOCK_OFFSET_MS"), kClockAhead);
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("SSH_AUTH_SOCK"));
        const QStringList args{QStringLiteral("--data"), data, QStringLiteral("--source"), source, QStringLiteral("--copy"),
                               url, QStringLiteral("--identity"), server.identityFile()};
        const auto pass = [&]() {
            QProcess p;
            p.setProcessEnvironment(env);
            p.start(kPassrun, args);
            PassRun run;
            if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
                run.exitCode = p.exitCode();
            run.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            return run;
        };

        const PassRun unknown = pass();
        QVERIFY2(unknown.exitCode == 2, qPrintable(unknown.output));
        QVERIFY2(unknown.output.contains(QStringLiteral("\nfailure ")), qPrintable(unknown.output));
        // The key to check before trusting it.
        QVERIFY2(unknown.output.contains(server.hostKeyFingerprint()), qPrintable(unknown.output));
        QVERIFY(QDir(server.remoteFolder() + QStringLiteral("/copy")).isEmpty());

        QVERIFY(server.trustIn(home));
        const PassRun run = pass();
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(resultField(run.output, QStringLiteral("bytes")).toLongLong(), qint64(9));
        const ProgramRun same = runProgram(QStringLiteral("diff"), {QStringLiteral("-r"), source,
                                                                    server.remoteFolder() + QStringLiteral("/copy")});
        QVERIFY2(same.ok, qPrintable(same.error + same.output));

        const QString current = QDir::currentPath();
        QDir::setCurrent(data);
        openDatabase(kMainDatabase, QStringLiteral("check_main"));
        const QList<TaskRecord> tasks = loadTasks(QStringLiteral("check_main"));
        closeDatabase(QStringLiteral("check_main"));
        QDir::setCurrent(current);
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks.first().savePath, url);
        QCOMPARE(tasks.first().setting.remote.identity, server.identityFile());
    }

    // A wrong command line ends at once with 64 and the sentence saying what is wrong, before any
    // folder or database is made.
    void usageError_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing value") << QStringList{"--data"} << "missing value";
        QTest::newRow("unknown argument") << QStringList{"--bogus"} << "unknown argument";
        const QStringList folders{"--data", "/nonexistent/passrun-data", "--source", "/tmp", "--copy"};
        for (const char *url : {"sftp://nas/backup", "sftp://u@nas:0/backup", "sftp://u@nas/a/../b", "sftp://u@nas"})
            QTest::addRow("copy to %s", url) << folders + QStringList{QString::fromLatin1(url)}
                                             << "--copy: a remote folder is sftp://user@host[:port]/absolute-path";
        QTest::newRow("a key for a local copy") << folders + QStringList{"/tmp/copy", "--identity", "/tmp/key"}
                                                << "--identity goes with an sftp:// copy folder only";
    }

    void usageError()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const ProgramRun run = runProgram(kPassrun, args);
        QVERIFY(run.ended);
        QCOMPARE(run.exitCode, 64);
        QVERIFY2(run.output.contains(QStringLiteral("passrun: ") + says), qPrintable(run.output));
        QVERIFY(!QFile::exists(QStringLiteral("/nonexistent/passrun-data")));
    }
};

QTEST_GUILESS_MAIN(TestPassrun)
#include "tst_passrun.moc"
