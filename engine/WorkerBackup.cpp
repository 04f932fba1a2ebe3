#include "engine/WorkerBackup.h"

#include "common/Clock.h"
#include "engine/Comparison.h"
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "engine/ListingAhead.h"
#include "engine/PassPlan.h"
#include "engine/Redundancy.h"
#include "engine/Snapshot.h"
#include "engine/StatusKeywords.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"

#include <QMutexLocker>

namespace {

// The files whose copy the pass needs to hear of: the new and changed ones (with their digest in
// MD5 mode) and those of a first snapshot not copied yet.
CopyLog copyLogFor(const ChangeSets &changes, const QSet<QString> &uncopied, bool md5Mode)
{
    CopyLog log;
    for (const QString &f : uncopied)
        log.watched.insert(f, false);
    for (const QStringList *list : {&changes.newFiles, &changes.changedFiles}) {
        for (const QString &f : *list)
            log.watched.insert(f, md5Mode);
    }
    return log;
}

} // namespace

WorkerBackup::WorkerBackup(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<MysignalRetType>("MysignalRetType");
    qRegisterMetaType<PassResult>("PassResult");
}

WorkerBackup::~WorkerBackup() = default;

void WorkerBackup::setTask(const TaskRecord &record)
{
    QMutexLocker locker(&lock);
    task = record;
}

void WorkerBackup::setAutoMode(bool automatic)
{
    autoMode = automatic;
}

void WorkerBackup::requestStop()
{
    stopFlag = true;
}

PassResult WorkerBackup::passResult() const
{
    QMutexLocker locker(&lock);
    return published;
}

PassTotals WorkerBackup::passTotals() const
{
    QMutexLocker locker(&lock);
    return publishedTotals;
}

TaskRecord WorkerBackup::currentTask() const
{
    QMutexLocker locker(&lock);
    return task;
}

void WorkerBackup::publish(const PassResult &summary, const PassTotals &totals)
{
    QMutexLocker locker(&lock);
    published = summary;
    publishedTotals = totals;
}

void WorkerBackup::emitStatus(const QString &keyword)
{
    emit signalRet(MysignalRetType{currentTask().id, keyword});
}

void WorkerBackup::run()
{
    const int id = currentTask().id;
    connectionName = workerConnectionName(id);
    // Deriving the database key takes a while; the first walk goes on meanwhile. The pass makes its
    // own plan once the database is open, and takes this walk when it is of the same tree and filter.
    walkAhead(makePassPlan(currentTask()));
    openDatabase(taskDatabaseName(id), connectionName);
    // A task database that went missing comes back empty; without its table no pass could record anything.
    createSnapshotTable(connectionName);
    if (autoMode)
        runAutoLoop();
    else
        runPass();
    ahead.reset();
    closeDatabase(connectionName);
}

void WorkerBackup::walkAhead(const PassPlan &plan)
{
    if (!plan.usableRoots)
        return;
    ahead = std::make_unique<ListingAhead>(plan.task.targetPath, plan.filter, stopFlag);
}

SourceListing WorkerBackup::walkSource(const PassPlan &plan)
{
    const std::unique_ptr<ListingAhead> started = std::move(ahead);
    if (!plan.usableRoots)
        return SourceListing();
    if (started && started->covers(plan.task.targetPath, plan.filter))
        return started->take();
    return walkTree(plan.task.targetPath, plan.filter, &stopFlag);
}

void WorkerBackup::runAutoLoop()
{
    emitStatus(keyword::autoRunning);
    const TaskSetting::AutoBak &a = currentTask().setting.autoBak;
    // A zero or negative interval (never offered by the settings dialog) runs as one second.
    const qint64 interval = qMax<qint64>(1, qint64(a.hour) * 3600 + qint64(a.minute) * 60 + a.second);
    // The next pass starts an interval after the end of the previous one; the wait looks at the
    // stop flag at least once a second.
    while (!stopFlag) {
        runPass();
        Clock::waitUntil(Clock::currentMSecsSinceEpoch() + interval * 1000, stopFlag);
    }
    emitStatus(keyword::recoverAuto);
}

void WorkerBackup::runPass()
{
    const PassPlan plan = makePassPlan(currentTask());
    const bool firstPass = plan.task.lastTime == 0;
    SnapshotWriter writer(connectionName);
    // Files of a first snapshot that are not yet in the copy folder: their rows go again at the end,
    // so that the next pass takes them for new ones.
    QSet<QString> uncopied;
    SourceListing first;
    if (firstPass) {
        emitStatus(keyword::firstBak);
        first = walkSource(plan);
        if (writer.buildFirstSnapshot(first, plan.md5Mode, stopFlag))
            emitStatus(keyword::recover);
        else
            uncopied = QSet<QString>(first.files.cbegin(), first.files.cend());
    } else if (plan.md5Mode) {
        if (snapshotLacksDigests(connectionName)) {
            emitStatus(keyword::updateMd5);
            if (writer.fillMd5(walkSource(plan), stopFlag))
                emitStatus(keyword::recover);
        }
    }
    if (!stopFlag)
        runSteps(plan, writer, uncopied, firstPass ? &first : nullptr);
    writer.dropFileRows(uncopied);
    emitStatus(autoMode ? keyword::oneTimeOver : keyword::bakOver);
}

void WorkerBackup::runSteps(const PassPlan &plan, SnapshotWriter &writer, QSet<QString> &uncopied,
                            const SourceListing *firstListing)
{
    emitStatus(keyword::computing);
    // Such a pass finds nothing and leaves the snapshot as it is: the reports go on as for a pass
    // without changes, and nothing is copied, deleted or recorded.
    if (!plan.usableRoots) {
        publish(PassResult(), PassTotals());
        emitStatus(keyword::inBackup);
        return;
    }
    // The first snapshot was taken from a walk a moment ago: walking again, or digesting every file
    // once more, could only find what the copy and the next pass take care of anyway.
    const SourceListing source = firstListing ? *firstListing : walkSource(plan);
    if (stopFlag)
        return;
    // Read once the walk is done, so that the rows share its path texts.
    QList<SnapshotEntry> rows = loadSnapshotRows(connectionName, source);

    const ChangeSets changes = compareWithSnapshot(rows, source, plan.md5Mode && !firstListing, plan.task.fullScan);
    publish(publishedSummary(changes, rows, source, plan.task.fullScan), ::passTotals(changes));
    const ChangedRowIds ids{rowIdsOf(rows, changes.changedFiles, true), rowIdsOf(rows, changes.changedDirs, false)};
    // Cleared lists keep their room; the rows are let go before the copy.
    rows = QList<SnapshotEntry>();
    if (stopFlag)
        return;

    writer.writeDeletedRows(changes.deletedRows);
    emitStatus(keyword::inBackup);
    if (stopFlag)
        return;

    CopyLog log = copyLogFor(changes, uncopied, plan.md5Mode);
    copyChanges(plan, changes, source, stopFlag, &log);
    writer.writeCopiedRows(changes, ids, source, plan.md5Mode, log);
    for (auto it = log.landed.cbegin(); it != log.landed.cend(); ++it)
        uncopied.remove(it.key());
    if (stopFlag)
        return;

    handleRedundant(plan, source);
    if (stopFlag)
        return;
    makeVersion(plan, changes.count, stopFlag);
}
