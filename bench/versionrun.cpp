// Makes one version of a copy folder without a window: the real version step, store and driver on a
// working folder of its own. Used by bench/versions.sh.
//
//   versionrun --data DIR --copy DIR --save DIR [--rewrite]
//
// --rewrite first writes every file of the copy folder anew, same bytes and times, each a new file
// named over the old one, as a full pass leaves it (not timed).
// The task (made on first use in DIR/data/main.db) keeps up to 99 versions, one due on every run.
// Prints one line "version outcome=made|notdue|stopped|failed seconds=… linked=… cloned=… copied=…
// links=…" and, when no version was made, the reason on the next line.
#include "engine/Copying.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

#include <cstdio>

namespace {

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr, "versionrun: %s\nusage: versionrun --data DIR --copy DIR --save DIR [--rewrite]\n", why);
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

// Writes every file below root anew, as a full pass does: a new file with the same bytes and times
// named over the old one.
void rewriteAll(const QString &root)
{
    const std::atomic<bool> stop{false};
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!copyFileTo(file, file, stop))
            std::fprintf(stderr, "versionrun: cannot rewrite %s\n", qPrintable(file));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString data, copy, save;
    QStringList args = app.arguments();
    const bool rewrite = args.removeAll(QStringLiteral("--rewrite")) > 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data"))
            data = args[i + 1];
        else if (args[i] == QLatin1String("--copy"))
            copy = args[i + 1];
        else if (args[i] == QLatin1String("--save"))
            save = args[i + 1];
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
    task.targetPath = QDir(data).absoluteFilePath(QStringLiteral("no-source"));
    task.savePath = copy;
    task.fullScan = true;
    TaskSetting::Version &v = task.setting.version;
    v.enable = true;
    v.num = 99;
    v.day = v.hour = v.minute = 0;
    v.saveDir = save;
    v.nameTpl = QStringLiteral("mmdd-hhiiss");

    if (rewrite)
        rewriteAll(copy);
    const std::atomic<bool> stop{false};
    QElapsedTimer clock;
    clock.start();
    const VersionResult r = makeVersion(makePassPlan(task), 1, stop);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::printf("version outcome=%s seconds=%.3f linked=%lld cloned=%lld copied=%lld links=%lld compared=%lld\n",
                outcomeName(r.outcome), seconds, qlonglong(r.counts.linked), qlonglong(r.counts.cloned),
                qlonglong(r.counts.copied), qlonglong(r.counts.links), qlonglong(r.counts.compared));
    if (!r.reason.isEmpty())
        std::printf("%s\n", r.reason.toUtf8().constData());
    return r ? 0 : 1;
}
