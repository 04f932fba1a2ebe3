// Runs backup passes without a window: the real worker, store and driver on a working folder of its
// own. Used by benchmarks and fault runs.
//
//   passrun --data DIR --source SRC --copy DST|sftp://USER@HOST[:PORT]/PATH [--identity KEY-FILE]
//           [--full | --diff] [--md5] [--auto SECONDS [--passes N]] [--setting JSON-FILE] [--no-progress]
//           [--allow-deletions]
//
// Prints every status report on its own line as it arrives, each progress report (at most about ten
// a second) as "progress phase=… items=DONE/TOTAL bytes=DONE/TOTAL current=…", the sentence of a
// failed pass as "failure …", the sentence of a pass that held something back as "warning …", and
// at the end one line "result count=… new_files=… changed_files=… new_dirs=… changed_dirs=… deleted=…
// seconds=… outcome=ok|warning|failed|cancelled failed=N bytes=N moved=N skipped=N" (failed: items not
// backed up, bytes: bytes copied, moved: entries moved within the copy folder; with --auto the sums over
// its passes; skipped: the entries the task's filters left out, of the last pass). --no-progress makes no progress reports at all. --passes ends an automatic run after N
// passes, as a stop would (the window's repeated passes in one process, for measuring their cost).
// --allow-deletions confirms the deletions that the deletion guard would hold back (for the first
// pass of the run). A copy folder on a server is reached by the SSH agent, or by the key file
// --identity names (kept in the task's settings), its host key checked against $HOME/.ssh/known_hosts.
//
// Exit status: 0 成功, 1 有警告 (items not backed up), 2 失败, 3 已取消, 64 a usage error, 75 the task
// is in use by another program; with --auto the worst outcome of its passes (失败 before 已取消
// before 有警告).
#include "common/Clock.h"
#include "engine/StatusKeywords.h"
#include "engine/TaskRun.h"
#include "engine/TaskSetup.h"
#include "remote/SftpUrl.h"
#include "store/Database.h"
#include "store/DatabaseHandle.h"
#include "store/TaskTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <memory>
#include <cstdio>

namespace {

std::atomic<bool> signalled{false};

void onSignal(int)
{
    signalled = true;
}

struct Options {
    QString data, source, copy, settingFile, identity;
    bool full = false, diff = false, md5 = false, progress = true, allowDeletions = false;
    int autoSeconds = -1; // -1: one manual pass
    int passes = 0;       // automatic passes before the run stops; 0: until a signal
};

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr,
                 "passrun: %s\nusage: passrun --data DIR --source SRC --copy DST|sftp://USER@HOST[:PORT]/PATH "
                 "[--identity KEY-FILE] [--full | --diff] [--md5] [--auto SECONDS [--passes N]] [--setting JSON-FILE] "
                 "[--no-progress] [--allow-deletions]\n",
                 why);
    std::exit(64);
}

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const auto value = [&]() {
            if (i + 1 >= args.size())
                usage("missing value");
            return args.at(++i);
        };
        if (a == QLatin1String("--data"))
            o.data = value();
        else if (a == QLatin1String("--source"))
            o.source = value();
        else if (a == QLatin1String("--copy"))
            o.copy = value();
        else if (a == QLatin1String("--identity"))
            o.identity = value();
        else if (a == QLatin1String("--setting"))
            o.settingFile = value();
        else if (a == QLatin1String("--auto")) {
            bool ok = false;
            o.autoSeconds = value().toInt(&ok);
            if (!ok)
                usage("--auto takes whole seconds");
        } else if (a == QLatin1String("--passes")) {
            bool ok = false;
            o.passes = value().toInt(&ok);
            if (!ok || o.passes < 1)
                usage("--passes takes a positive count");
        } else if (a == QLatin1String("--full"))
            o.full = true;
        else if (a == QLatin1String("--diff"))
            o.diff = true;
        else if (a == QLatin1String("--md5"))
            o.md5 = true;
        else if (a == QLatin1String("--no-progress"))
            o.progress = false;
        else if (a == QLatin1String("--allow-deletions"))
            o.allowDeletions = true;
        else
            usage("unknown argument");
    }
    if (o.data.isEmpty() || o.source.isEmpty() || o.copy.isEmpty())
        usage("--data, --source and --copy are required");
    if (o.full && o.diff)
        usage("--full and --diff exclude each other");
    if (o.passes > 0 && o.autoSeconds < 0)
        usage("--passes needs --auto");
    if (remote::isRemotePath(o.copy)) {
        const std::optional<remote::SftpUrl> url = remote::parseSftpUrl(o.copy);
        if (!url)
            usage("--copy: a remote folder is sftp://user@host[:port]/absolute-path");
        // One folder, one text: the task is found again however the address was written.
        o.copy = remote::sftpUrlText(*url);
    } else if (!o.identity.isEmpty()) {
        usage("--identity goes with an sftp:// copy folder only");
    }
    // Named relative to where passrun starts, which DIR then replaces.
    if (!o.identity.isEmpty())
        o.identity = QDir::current().absoluteFilePath(o.identity);
    return o;
}

// Several runners may share one working folder: a statement that meets another's write lock is
// tried again for a while instead of losing the task.
bool retried(const std::function<bool()> &step)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (step())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The task of this source and copy folder, made (with its snapshot database) on first use.
TaskRecord findOrCreateTask(const Options &o)
{
    const QVariantMap row = findTaskRow(o.source, o.copy);
    if (!row.isEmpty())
        return taskFromRow(row);
    TaskRecord fresh;
    fresh.targetPath = o.source;
    fresh.savePath = o.copy;
    retried([&]() { return (fresh.id = createTask(fresh)) != 0; });
    if (fresh.id == 0)
        usage("cannot create the task in DIR/data/main.db");
    return fresh;
}

// The connection "main", open for the life of the handle: a working folder made before is opened
// just once.
std::unique_ptr<DatabaseHandle> openMainDatabase()
{
    if (QFile::exists(QStringLiteral("data/main.db"))) {
        auto main = std::make_unique<DatabaseHandle>(kMainDatabase);
        if (QSqlDatabase::database(kMainDatabase).tables().contains(QStringLiteral("task")))
            return main;
    }
    ensureMainDatabase();
    return std::make_unique<DatabaseHandle>(kMainDatabase);
}

void storeSetting(const TaskRecord &task)
{
    retried([&]() { return storeTaskSetting(task.id, task.setting); });
}

// The exit status of an outcome.
int exitStatus(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Success:
        return 0;
    case Outcome::Warning:
        return 1;
    case Outcome::Failed:
        return 2;
    case Outcome::Cancelled:
        break;
    }
    return 3;
}

// A text on one line: a name may hold line breaks.
QByteArray oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return line.toUtf8();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Clock::useTestOffset();
    const Options o = parse(app.arguments());
    if (!QDir().mkpath(o.data) || !QDir::setCurrent(o.data))
        usage("cannot use DIR");
    const std::unique_ptr<DatabaseHandle> main = openMainDatabase();

    TaskRecord task = findOrCreateTask(o);
    bool settingChanged = false;
    if (!o.settingFile.isEmpty()) {
        QFile f(o.settingFile);
        if (!f.open(QIODevice::ReadOnly))
            usage("cannot read the setting file");
        task.setting = settingFromJson(QString::fromUtf8(f.readAll()));
        settingChanged = true;
    }
    if (!o.identity.isEmpty()) {
        task.setting.remote.identity = o.identity;
        settingChanged = true;
    }
    if (o.md5) {
        task.setting.contrast.md5 = true;
        task.setting.contrast.info = false;
        settingChanged = true;
    }
    if (o.autoSeconds >= 0) {
        task.setting.autoBak.hour = 0;
        task.setting.autoBak.minute = 0;
        task.setting.autoBak.second = o.autoSeconds;
    }
    if (settingChanged)
        storeSetting(task);
    // As a new row of the window: full for a task never backed up, differential otherwise;
    // automatic runs are differential.
    task.fullScan = o.full || (!o.diff && o.autoSeconds < 0 && task.lastTime == 0);
    task.diffScan = !task.fullScan;
    task.allowDeletions = o.allowDeletions;

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    TaskRun run(task.id);
    if (!run.claim() && run.inUseElsewhere()) {
        std::fprintf(stderr, "passrun: the task is in use by process %lld\n", run.holder().pid);
        return 75;
    }
    QElapsedTimer clock;
    // A run that ended before any pass did was stopped.
    Outcome worst = Outcome::Cancelled;
    int passes = 0;
    qint64 failedItems = 0;
    qint64 bytesCopied = 0;
    qint64 moved = 0;
    int skipped = 0;
    const auto say = [](const QString &keyword) {
        std::printf("%s\n", keyword.toUtf8().constData());
        std::fflush(stdout);
    };
    QObject::connect(&run, &TaskRun::progressed, &app, [](int, const PassProgress &p) {
        std::printf("progress phase=%s items=%lld/%lld bytes=%lld/%lld current=%s\n", qPrintable(phaseKey(p.phase)),
                    p.itemsDone, p.itemsTotal, p.bytesDone, p.bytesTotal, oneLine(p.current).constData());
        std::fflush(stdout);
    });
    QObject::connect(&run, &TaskRun::passReported, &app, [&](int, const PassReport &r) {
        worst = passes++ == 0 ? r.outcome : qMax(worst, r.outcome);
        failedItems += r.failedCount;
        bytesCopied += r.bytesCopied;
        moved += r.movedItems;
        skipped = r.skipped.total();
        if (r.outcome == Outcome::Failed)
            std::printf("failure %s\n", oneLine(r.failure).constData());
        if (!r.warning.isEmpty())
            std::printf("warning %s\n", oneLine(r.warning).constData());
        if (o.passes > 0 && passes >= o.passes)
            run.requestStop();
    });
    QObject::connect(&run, &TaskRun::stepReached, &app, [&](int, RunStep step) { say(stepKeyword(step)); });
    QObject::connect(&run, &TaskRun::passEnded, &app,
                     [&](int, int, bool automatic) { say(automatic ? keyword::oneTimeOver : keyword::bakOver); });
    QObject::connect(&run, &TaskRun::runEnded, &app, [&](int, bool automatic, int) {
        if (automatic)
            say(keyword::recoverAuto);
        const PassResult r = run.passResult();
        const PassTotals t = run.passTotals();
        std::printf("result count=%d new_files=%d changed_files=%d new_dirs=%d changed_dirs=%d deleted=%d "
                    "seconds=%.3f outcome=%s failed=%lld bytes=%lld moved=%lld skipped=%d\n",
                    r.count, t.newFiles, t.changedFiles, t.newDirs, t.changedDirs, t.deleted,
                    double(clock.nsecsElapsed()) / 1e9, qPrintable(outcomeKey(worst)), failedItems, bytesCopied, moved,
                    skipped);
        std::fflush(stdout);
        app.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &run, [&]() {
        if (signalled)
            run.requestStop();
    });
    poll.start(100);

    clock.start();
    if (!run.start(task, o.autoSeconds >= 0, o.progress))
        return 75;
    app.exec();
    run.stop();
    return exitStatus(worst);
}
