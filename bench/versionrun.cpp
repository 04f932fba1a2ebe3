// Makes one version of a copy folder without a window: the real version step, store and driver on a
// working folder of its own. Used by bench/versions.sh.
//
//   versionrun --data DIR --copy DIR --save DIR [--pass SRC]
//
// --pass first runs the copy step of a full pass of the source folder SRC into the copy folder, as
// the worker runs it with versions on (every file of a walk of SRC, timed apart from the version).
// The task (made on first use in DIR/data/main.db) keeps up to 99 versions, one due on every run.
// Prints one line "version outcome=made|notdue|stopped|failed seconds=… linked=… cloned=… copied=…
// links=… compared=… pass=…" (pass: the seconds of the full pass's copy, 0 without --pass) and, when
// no version was made, the reason on the next line.
#include "engine/ChangeSets.h"
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

namespace {

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr, "versionrun: %s\nusage: versionrun --data DIR --copy DIR --save DIR [--pass SRC]\n", why);
    std::exit(64);
}

const char *outcomeName(VersionResult::Outcome o)
{
    switch (o) {
    case VersionResult::Outcome::Made:
        return "made";
    case VersionResult::Outcome::NotDue:
        return "notdue";
    case VersionResult::Outcome::Stopped:
        return "stopped";
    case VersionResult::Outcome::Failed:
        break;
    }
    return "failed";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString data, copy, save, source;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data"))
            data = args[i + 1];
        else if (args[i] == QLatin1String("--copy"))
            copy = args[i + 1];
        else if (args[i] == QLatin1String("--save"))
            save = args[i + 1];
        else if (args[i] == QLatin1String("--pass"))
            source = QDir(args[i + 1]).absolutePath();
        else
            usage("unknown argument");
    }
    if (data.isEmpty() || copy.isEmpty() || save.isEmpty() || args.size() % 2 == 0)
        usage("--data, --copy and --save are required");
    copy = QDir(copy).absolutePath();
    save = QDir(save).absolutePath();
    if (!QDir().mkpath(data) || !QDir::setCurrent(data))
        usage("cannot use DIR");
    ensureMainDatabase();

    TaskRecord task;
    task.id = 1;
    task.targetPath = source.isEmpty() ? QDir(data).absoluteFilePath(QStringLiteral("no-source")) : source;
    task.savePath = copy;
    task.fullScan = true;
    TaskSetting::Version &v = task.setting.version;
    v.enable = true;
    v.num = 99;
    v.day = v.hour = v.minute = 0;
    v.saveDir = save;
    v.nameTpl = QStringLiteral("mmdd-hhiiss");

    const PassPlan plan = makePassPlan(task);
    const std::atomic<bool> stop{false};
    QElapsedTimer clock;
    double passSeconds = 0;
    if (!source.isEmpty()) {
        clock.start();
        copyChanges(plan, ChangeSets(), walkTree(source, plan.filter), stop, nullptr);
        passSeconds = double(clock.nsecsElapsed()) / 1e9;
    }
    clock.start();
    const VersionResult r = makeVersion(plan, 1, stop);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("version outcome=%s seconds=%.3f linked=%lld cloned=%lld copied=%lld links=%lld compared=%lld "
                "pass=%.3f\n",
                outcomeName(r.outcome), seconds, qlonglong(r.counts.linked), qlonglong(r.counts.cloned),
                qlonglong(r.counts.copied), qlonglong(r.counts.links), qlonglong(r.counts.compared), passSeconds);
    if (!r.reason.isEmpty())
        std::printf("%s\n", r.reason.toUtf8().constData());
    return r ? 0 : 1;
}
