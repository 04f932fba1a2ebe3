#include "engine/WorkerBackup.h"

#include "common/Clock.h"
#include "engine/Comparison.h"
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "engine/ListingAhead.h"
#include "engine/PassPlan.h"
#include "engine/Redundancy.h"
#include "engine/Roots.h"
#include "engine/Snapshot.h"
#include "engine/StatusKeywords.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"

#include "common/Paths.h"

#include <QDir>
#include <QMutexLocker>

namespace {

// What the walk could not back up, in the user's words.
PassIssues skippedItems(const SourceTree &source)
{
    PassIssues found;
    for (qint32 i = 0; i < source.entryCount(); ++i) {
        const quint8 flags = source.entry(i).flags;
        QString reason;
        if (flags & entryflag::ForeignLink)
            reason = QStringLiteral("链接属于其他用户，未跟随");
        else if (flags & entryflag::Unlistable)
            reason = QStringLiteral("无法读取文件夹内容");
        else if (flags & entryflag::Unreadable)
            reason = QStringLiteral("无法读取文件");
        else
            continue;
        if (found.notBackedUp.size() < kSummaryCap)
            found.notBackedUp.append({source.path(i), reason});
        ++found.notBackedUpCount;
    }
    return found;
}

// The files whose copy the pass needs to hear of: the new and changed ones (with their digest in
// MD5 mode) and, after a first snapshot, every file that got a row.
void watchCopies(CopyLog &log, const SourceTree &source, const ChangeSets &changes, bool firstSnapshot, bool md5Mode)
{
    log.want.assign(size_t(source.entryCount()), CopyLog::NotWatched);
    log.landed.assign(size_t(source.entryCount()), 0);
    if (firstSnapshot) {
        for (const qint32 i : source.files())
            log.want[size_t(i)] = CopyLog::Watched;
    }
    const quint8 want = md5Mode ? CopyLog::WithDigest : CopyLog::Watched;
    for (const qint32 i : changes.newFiles)
        log.want[size_t(i)] = want;
    for (const ChangedEntry &c : changes.changedFiles)
        log.want[size_t(c.entry)] = want;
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

PassIssues WorkerBackup::passIssues() const
{
    QMutexLocker locker(&lock);
    return issues;
}

QString WorkerBackup::passFailure() const
{
    QMutexLocker locker(&lock);
    return issues.failure;
}

void WorkerBackup::publishIssues(const PassIssues &found)
{
    QMutexLocker locker(&lock);
    issues = found;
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
    ahead = std::make_unique<ListingAhead>(plan.task.targetPath, plan.filter, FencedFolders::of(plan.fenced), stopFlag);
}

SourceTree WorkerBackup::walkSource(const PassPlan &plan)
{
    const std::unique_ptr<ListingAhead> started = std::move(ahead);
    if (started && started->covers(plan.task.targetPath, plan.filter))
        return started->take();
    return walkTree(plan.task.targetPath, plan.filter, &stopFlag, FencedFolders::of(plan.fenced));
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
    publishIssues(PassIssues());
    SnapshotWriter writer(connectionName);
    // Such a pass finds nothing and leaves the snapshot as it is: the reports go on as for a pass
    // without changes, and nothing is listed, copied, deleted or recorded.
    if (!plan.usableRoots) {
        if (firstPass)
            emitStatus(keyword::firstBak);
        emitStatus(keyword::computing);
        publish(PassResult(), PassTotals());
        emitStatus(keyword::inBackup);
        emitStatus(autoMode ? keyword::oneTimeOver : keyword::bakOver);
        return;
    }
    // The one walk of the pass: the snapshot, the comparison, the copy and the redundancy step all
    // work from it.
    const SourceTree source = walkSource(plan);
    PassIssues found = skippedItems(source);
    found.failure = ::passFailure(plan, source, snapshotHasFileRows(connectionName), firstPass);
    publishIssues(found);
    if (!found.failure.isEmpty()) {
        // Before anything changes: no row, no copy, no removal, no version.
        emitStatus(keyword::computing);
        publish(PassResult(), PassTotals());
        emitStatus(autoMode ? keyword::oneTimeOver : keyword::bakOver);
        return;
    }
    bool firstSnapshot = false;
    if (firstPass) {
        // Made at once, so that a first pass cut short leaves the copy folder the next pass expects.
        if (!isDir(plan.task.savePath))
            QDir().mkpath(plan.task.savePath);
        emitStatus(keyword::firstBak);
        if (writer.buildFirstSnapshot(source, plan.md5Mode, stopFlag))
            emitStatus(keyword::recover);
        else
            firstSnapshot = true;
    } else if (plan.md5Mode) {
        if (snapshotLacksDigests(connectionName)) {
            emitStatus(keyword::updateMd5);
            if (writer.fillMd5(source, stopFlag))
                emitStatus(keyword::recover);
        }
    }
    CopyLog log;
    if (!stopFlag)
        runSteps(plan, writer, source, firstSnapshot, log);
    // Files of a first snapshot that did not reach the copy folder lose their rows again, so that the
    // next pass takes them for new ones.
    if (firstSnapshot)
        writer.dropUncopiedRows(source, log);
    emitStatus(autoMode ? keyword::oneTimeOver : keyword::bakOver);
}

void WorkerBackup::runSteps(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &source,
                            bool firstSnapshot, CopyLog &log)
{
    emitStatus(keyword::computing);
    if (stopFlag)
        return;
    ChangeSets changes;
    PassResult summary;
    // The first snapshot was taken from this walk a moment ago: digesting every file once more could
    // only find what the copy and the next pass take care of anyway.
    if (!compareWithSnapshot(connectionName, source, plan.md5Mode && !firstSnapshot, plan.task.fullScan, stopFlag,
                             changes, summary))
        return;
    publish(summary, ::passTotals(changes));
    if (stopFlag)
        return;

    writer.writeDeletedRows(changes.deletedRows);
    emitStatus(keyword::inBackup);
    if (stopFlag)
        return;

    watchCopies(log, source, changes, firstSnapshot, plan.md5Mode);
    copyChanges(plan, changes, source, stopFlag, &log);
    writer.writeCopiedRows(changes, source, plan.md5Mode, log);
    if (stopFlag)
        return;

    handleRedundant(plan, source);
    if (stopFlag)
        return;
    makeVersion(plan, changes.count, stopFlag);
}
