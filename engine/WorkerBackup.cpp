#include "engine/WorkerBackup.h"

#include "common/Clock.h"
#include "engine/Comparison.h"
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "engine/ListingAhead.h"
#include "engine/Redundancy.h"
#include "engine/Roots.h"
#include "engine/Snapshot.h"
#include "engine/StatusKeywords.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"

#include <QMutexLocker>

namespace {

// A root that is not absolute would be the current folder or lead below the file-system root: a
// task without two absolute roots lists nothing, so that nothing is recorded that was not copied.
bool hasUsableRoots(const TaskRecord &t)
{
    return isUsableRoot(t.targetPath) && isUsableRoot(t.savePath);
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

void WorkerBackup::emitStatus(const QString &keyword)
{
    emit signalRet(MysignalRetType{currentTask().id, keyword});
}

void WorkerBackup::run()
{
    const int id = currentTask().id;
    connectionName = workerConnectionName(id);
    // Deriving the database key takes a while; the first walk goes on meanwhile.
    walkAhead(currentTask());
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

void WorkerBackup::walkAhead(const TaskRecord &t)
{
    if (!hasUsableRoots(t))
        return;
    ahead = std::make_unique<ListingAhead>(t.targetPath, makeScanFilter(t), stopFlag);
}

SourceListing WorkerBackup::walkSource(const TaskRecord &t)
{
    const std::unique_ptr<ListingAhead> started = std::move(ahead);
    if (!hasUsableRoots(t))
        return SourceListing();
    const ScanFilter filter = makeScanFilter(t);
    if (started && started->covers(t.targetPath, filter))
        return started->take();
    return walkTree(t.targetPath, filter);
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
    const TaskRecord t = currentTask();
    SnapshotWriter writer(connectionName);
    const bool md5Mode = t.setting.contrast.md5;
    // Files of a first snapshot that are not yet in the copy folder: their rows go again at the end,
    // so that the next pass takes them for new ones.
    QSet<QString> uncopied;
    SourceListing first;
    if (t.lastTime == 0) {
        emitStatus(keyword::firstBak);
        first = walkSource(t);
        if (writer.buildFirstSnapshot(first, md5Mode, stopFlag))
            emitStatus(keyword::recover);
        else
            uncopied = QSet<QString>(first.files.cbegin(), first.files.cend());
    } else if (md5Mode) {
        if (snapshotLacksDigests(connectionName)) {
            emitStatus(keyword::updateMd5);
            if (writer.fillMd5(walkSource(t), stopFlag))
                emitStatus(keyword::recover);
        }
    }
    if (!stopFlag)
        runSteps(t, writer, uncopied, t.lastTime == 0 ? &first : nullptr);
    writer.dropFileRows(uncopied);
    emitStatus(autoMode ? keyword::oneTimeOver : keyword::bakOver);
}

void WorkerBackup::runSteps(const TaskRecord &t, SnapshotWriter &writer, QSet<QString> &uncopied,
                            const SourceListing *firstListing)
{
    const bool md5Mode = t.setting.contrast.md5;
    emitStatus(keyword::computing);
    // Such a pass finds nothing and leaves the snapshot as it is: the reports go on as for a pass
    // without changes, and nothing is copied, deleted or recorded.
    if (!hasUsableRoots(t)) {
        {
            QMutexLocker locker(&lock);
            published = PassResult();
            publishedTotals = PassTotals();
        }
        emitStatus(keyword::inBackup);
        return;
    }
    if (!firstListing && !ahead)
        walkAhead(t);
    // The first snapshot was taken from a walk a moment ago: walking again, or digesting every file
    // once more, could only find what the copy and the next pass take care of anyway.
    const SourceListing source = firstListing ? *firstListing : walkSource(t);
    if (stopFlag)
        return;
    // Read once the walk is done, so that the rows share its path texts.
    QList<SnapshotEntry> rows = loadSnapshotRows(connectionName, source);

    const ChangeSets changes = compareWithSnapshot(rows, source, md5Mode && !firstListing, t.fullScan);
    {
        const PassResult summary = publishedSummary(changes, rows, source, t.fullScan);
        QMutexLocker locker(&lock);
        published = summary;
        publishedTotals = ::passTotals(changes);
    }
    const ChangedRowIds ids{rowIdsOf(rows, changes.changedFiles, true), rowIdsOf(rows, changes.changedDirs, false)};
    // Cleared lists keep their room; the rows are let go before the copy.
    rows = QList<SnapshotEntry>();
    if (stopFlag)
        return;

    writer.writeDeletedRows(changes.deletedRows);
    emitStatus(keyword::inBackup);
    if (stopFlag)
        return;

    CopyLog log;
    for (const QString &f : std::as_const(uncopied))
        log.watched.insert(f, false);
    for (const QStringList *list : {&changes.newFiles, &changes.changedFiles}) {
        for (const QString &f : *list)
            log.watched.insert(f, md5Mode);
    }
    // A first pass fills an empty copy folder whatever the scan mode says.
    copyChanges(t, t.fullScan || t.lastTime == 0, changes, stopFlag, &log);
    writer.writeCopiedRows(changes, ids, source, md5Mode, log);
    for (auto it = log.landed.cbegin(); it != log.landed.cend(); ++it)
        uncopied.remove(it.key());
    if (stopFlag)
        return;

    handleRedundant(t, source);
    if (stopFlag)
        return;
    makeVersion(t, changes.count, stopFlag);
}
