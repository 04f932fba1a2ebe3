// Verifies the copy of the task that passrun keeps in a working folder: the real verify, store and
// driver, without a window. Used by bench/versions.sh.
//
//   verifyrun --data DIR [--percent P]
//
// Takes the first task of DIR/data/main.db (the one passrun made). Prints one line "verify
// outcome=ok|warning|failed|cancelled seconds=… checked=… bytes=… mended=…"; the exit status is
// 0, 1, 2 or 3 as for a pass, 64 a usage error.
#include "engine/Verify.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString data;
    int percent = 100;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--data"))
            data = args[i + 1];
        else if (args[i] == QLatin1String("--percent"))
            percent = args[i + 1].toInt();
    }
    if (data.isEmpty() || percent < 1 || percent > 100 || args.size() % 2 == 0 || !QDir::setCurrent(data)) {
        std::fprintf(stderr, "usage: verifyrun --data DIR [--percent P]\n");
        return 64;
    }
    ensureMainDatabase();
    openDatabase(kMainDatabase);
    const QList<TaskRecord> tasks = loadTasks();
    if (tasks.isEmpty()) {
        std::fprintf(stderr, "verifyrun: no task in %s\n", qPrintable(data));
        return 64;
    }
    const std::atomic<bool> stop{false};
    QElapsedTimer clock;
    clock.start();
    const VerifyOutcome out = runVerify(VerifyRequest{tasks.first(), percent}, stop);
    std::printf("verify outcome=%s seconds=%.3f checked=%lld bytes=%lld mended=%d\n",
                qPrintable(outcomeKey(out.report.outcome)), double(clock.nsecsElapsed()) / 1e9,
                qlonglong(out.checked), qlonglong(out.checkedBytes), out.report.changedItems);
    switch (out.report.outcome) {
    case Outcome::Success:
        return 0;
    case Outcome::Warning:
        return 1;
    case Outcome::Cancelled:
        return 3;
    case Outcome::Failed:
        break;
    }
    return 2;
}
