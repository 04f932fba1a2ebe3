#include "engine/WorkerBackup.h"

#include "common/Clock.h"
#include "engine/AutoTiming.h"
#include "engine/Comparison.h"
#include "engine/Copying.h"
#include "engine/DeletionGuard.h"
#include "engine/Listing.h"
#include "engine/ListingAhead.h"
#include "engine/Moves.h"
#include "engine/PassLog.h"
#include "engine/PassPause.h"
#include "engine/PassPlan.h"
#include "engine/RemoteRoots.h"
#include "engine/Redundancy.h"
#include "engine/RedundancyAhead.h"
#include "engine/Roots.h"
#include "engine/Settling.h"
#include "engine/Snapshot.h"
#include "engine/SourceEdges.h"
#include "engine/StatusKeywords.h"
#include "engine/Threads.h"
#include "engine/Unsettled.h"
#include "engine/Versions.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"

#include "common/Paths.h"
#include "common/Time.h"
#include "platform/Priority.h"
#include "platform/SleepInhibitor.h"

#include <QDir>
#include <QMutexLocker>

#include <condition_variable>
#include <mutex>

namespace {

// The helpers of the worker's thread that a job beside it may take (the walk's, parked between walks).
constexpr int kBesideHelpers = 8;

// Runs beside on a helper of this thread while this thread runs here, and returns once both have
// ended; both run here, one after the other, when no helper can be had.
void runBeside(const std::function<void()> &beside, const std::function<void()> &here)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    const bool helped = runOnHelper(helperThreads(), [&]() {
        beside();
        std::lock_guard<std::mutex> locker(mutex);
        done = true;
        ended.notify_all();
    }, threadsFor(kBesideHelpers));
    here();
    if (!helped) {
        beside();
        return;
    }
    std::unique_lock<std::mutex> locker(mutex);
    ended.wait(locker, [&]() { return done; });
}

// Why the walk could not read path (a folder when isDir), as the system says when asked again: a
// folder keeps its own reason, a file takes the system's (权限不足, 文件被占用, ...); one that opens now
// was unreadable for a moment only.
PassLog::Cause unreadableCause(const QString &path, bool isDir)
{
    const QByteArray bytes = fs::encodePath(path);
    const Reason plain = isDir ? Reason::FolderUnreadable : Reason::Unreadable;
    if (isDir ? fs::openFolder(bytes).isOpen() : fs::opensForReading(bytes))
        return {plain, QString()};
    PassLog::Cause cause = PassLog::lastFailure();
    if (isDir || cause.reason == Reason::Other || cause.reason == Reason::Changed)
        cause.reason = plain;
    return cause;
}

// What the walk could not read: not backed up this pass, its copies and rows kept. What the filters
// left out is counted, never a warning.
void reportSkipped(const SourceTree &source, PassLog &log)
{
    log.setSkipped(source.skipped());
    for (qint32 i = 0; i < source.entryCount(); ++i) {
        const quint8 flags = source.entry(i).flags;
        if (flags & entryflag::ForeignLink)
            log.notBackedUp(source.path(i), Operation::Read, Reason::ForeignLink);
        else if (flags & (entryflag::Unlistable | entryflag::Unreadable))
            log.notBackedUp(source.path(i), Operation::Read, unreadableCause(source.path(i), source.entry(i).isDir));
    }
}

// The files the copy of a pass takes on, and their bytes as the walk measured them.
QPair<qint64, qint64> copyTotals(const PassPlan &plan, const ChangeSets &changes, const SourceTree &source)
{
    qint64 files = 0;
    qint64 bytes = 0;
    const auto count = [&](qint32 i) {
        ++files;
        bytes += source.entry(i).size;
    };
    if (plan.fullCopy) {
        for (const qint32 i : source.files()) {
            if (!(source.entry(i).flags & (entryflag::Unreadable | entryflag::ForeignLink)))
                count(i);
        }
        return {files, bytes};
    }
    for (const qint32 i : changes.newFiles)
        count(i);
    for (const ChangedEntry &c : changes.changedFiles)
        count(c.entry);
    return {files, bytes};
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

// An MD5 pass after the first compares digests (or fills them): the walk reads them as it goes. A
// first pass takes its digests for its snapshot once the walk has ended.
bool digestsInWalk(const PassPlan &plan)
{
    return plan.md5Mode && plan.task.lastTime != 0;
}

// The connection to the server of the copy or version folder broke off and could not be made again:
// the pass fails, and the steps after it (deletions above all) are not taken on what it left.
bool connectionLost(const PassPlan &plan)
{
    QString why;
    if (!plan.remote || !plan.remote->lost(&why))
        return false;
    const QString &where = plan.remoteCopy ? plan.task.savePath : plan.task.setting.version.saveDir;
    plan.log->failPass(Reason::ConnectionCut, why.isEmpty() ? where : where + QStringLiteral("（") + why + QStringLiteral("）"));
    return true;
}

} // namespace

WorkerBackup::WorkerBackup(QObject *parent) : QThread(parent)
{
    qRegisterMetaType<MysignalRetType>("MysignalRetType");
    qRegisterMetaType<PassResult>("PassResult");
    qRegisterMetaType<PassProgress>("PassProgress");
    qRegisterMetaType<PassReport>("PassReport");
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

void WorkerBackup::setProgressReports(bool on)
{
    progressReports = on;
}

void WorkerBackup::setHost(PassHost *owner)
{
    host = owner;
}

void WorkerBackup::setLowPriority(bool on)
{
    lowPriority = on;
}

void WorkerBackup::setSkipOnBattery(bool on)
{
    skipOnBattery = on;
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

PassReport WorkerBackup::passReport() const
{
    QMutexLocker locker(&lock);
    return report;
}

QString WorkerBackup::passFailure() const
{
    QMutexLocker locker(&lock);
    return report.failure;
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
    const int id = currentTask().id;
    QMutexLocker hold(&emitting);
    emit signalRet(MysignalRetType{id, keyword});
}

void WorkerBackup::endPass(PassLog &log)
{
    const PassReport done = log.finish(stopFlag);
    if (host)
        host->passDecided(done, connectionName);
    {
        QMutexLocker locker(&lock);
        report = done;
    }
    {
        QMutexLocker hold(&emitting);
        emit reportRet(currentTask().id, done);
    }
    // Before the end is told: whoever hears it may move the clock on at once.
    passEndMSecs = Clock::currentMSecsSinceEpoch();
    emitStatus(autoMode ? keyword::oneTimeOver : keyword::bakOver);
}

void WorkerBackup::run()
{
    const int id = currentTask().id;
    connectionName = workerConnectionName(id);
    // First of all: the threads of the run are started from this one and inherit its priority.
    if (lowPriority)
        lowerThreadPriority();
    // Deriving the database key takes a while; the first walk goes on meanwhile. The pass makes its
    // own plan once the database is open, and takes this walk when it is of the same tree and filter.
    walkAhead(makePassPlan(currentTask()));
    // A task database that went missing comes back empty; without its table no pass could record
    // anything. One that does not open (damaged, foreign) fails every pass of the run.
    const DatabaseHandle database(taskDatabaseName(id), connectionName);
    databaseFailed = !database.isOpen() || !createSnapshotTable(connectionName) || !addIdentityColumns(connectionName);
    if (autoMode)
        runAutoLoop();
    else
        runPass();
    ahead.reset();
}

void WorkerBackup::walkAhead(const PassPlan &plan)
{
    if (!plan.usableRoots)
        return;
    ahead = std::make_unique<ListingAhead>(plan.task.targetPath, plan.filter, FencedFolders::of(plan.fenced),
                                           digestsInWalk(plan), stopFlag);
}

SourceTree WorkerBackup::walkSource(const PassPlan &plan)
{
    const std::unique_ptr<ListingAhead> started = std::move(ahead);
    if (started && started->covers(plan.task.targetPath, plan.filter, digestsInWalk(plan)))
        return started->take();
    return walkTree(plan.task.targetPath, plan.filter, &stopFlag, FencedFolders::of(plan.fenced), digestsInWalk(plan));
}

void WorkerBackup::runAutoLoop()
{
    emitStatus(keyword::autoRunning);
    const TaskRecord record = currentTask();
    AutoTiming timing(record.setting.autoBak, qint64(record.lastTime) * 1000, stopFlag);
    // The run's start claimed the task for a first pass at once; one that waits lets go of it.
    bool holding = true;
    timing.beforeWaiting([this, &holding]() {
        if (holding && host)
            host->runRests();
        holding = false;
    });
    if (skipOnBattery) {
        timing.skipOnBattery([this]() {
            PassReport skipped;
            skipped.kind = PassKind::Automatic;
            skipped.outcome = Outcome::Cancelled;
            skipped.startTime = skipped.endTime = qint64(nowSeconds());
            skipped.failure = QStringLiteral("计算机正在使用电池供电，已跳过本次自动备份。");
            if (host)
                host->passDecided(skipped, connectionName);
        });
    }
    while (timing.waitForPass()) {
        if (!holding && host && !host->passMayBegin(stopFlag))
            break;
        passEndMSecs = 0;
        runPass();
        // A confirmation is for the one pass that follows it.
        {
            QMutexLocker locker(&lock);
            task.allowDeletions = false;
        }
        holding = false;
        timing.passEnded(passEndMSecs > 0 ? passEndMSecs : Clock::currentMSecsSinceEpoch());
    }
    emitStatus(keyword::recoverAuto);
}

void WorkerBackup::runPass()
{
    // Both end with the pass, after its end report.
    const SleepInhibitor awake;
    const PassPause pause(currentTask().id, stopFlag);
    PassPlan plan = makePassPlan(currentTask());
    const bool firstPass = plan.task.lastTime == 0;
    const int id = plan.task.id;
    PassLog log(autoMode ? PassKind::Automatic : plan.fullCopy ? PassKind::Full : PassKind::Differential,
                plan.task.savePath);
    plan.log = &log;
    MovedPaths moved;
    plan.moved = &moved;
    if (progressReports) {
        log.reportProgress([this, id](const PassProgress &progress) {
            QMutexLocker hold(&emitting);
            emit progressRet(id, progress);
        });
    }
    SnapshotWriter writer(connectionName);
    // Such a pass finds nothing and leaves the snapshot as it is: the reports go on as for a pass
    // without changes, and nothing is listed, copied, deleted or recorded.
    if (!plan.usableRoots) {
        log.failPass(Reason::NotAbsolute, plan.task.targetPath + QStringLiteral(" → ") + plan.task.savePath);
        if (firstPass)
            emitStatus(keyword::firstBak);
        emitStatus(keyword::computing);
        publish(PassResult(), PassTotals());
        emitStatus(keyword::inBackup);
        return endPass(log);
    }
    if (databaseFailed)
        log.failPass(Reason::Database, taskDatabaseFile(id));
    // The one walk of the pass: the snapshot, the comparison, the copy and the redundancy step all
    // work from it.
    log.beginPhase(Phase::Listing);
    SourceTree source = databaseFailed ? SourceTree() : walkSource(plan);
    markUnsettled(source, connectionName);
    // The walk started ahead is of the run's first pass alone.
    ahead.reset();
    reportSkipped(source, log);
    // A walk cut short by a stop tells nothing of the folders.
    if (!databaseFailed && !stopFlag) {
        if (const auto failure = ::passFailure(plan, source, snapshotHasFileRows(connectionName), firstPass))
            log.failPass(failure->reason, failure->path);
    }
    if (log.hasFailed()) {
        // Before anything changes: no row, no copy, no removal, no version.
        emitStatus(keyword::computing);
        publish(PassResult(), PassTotals());
        return endPass(log);
    }
    // Made at once, so that a first pass cut short leaves the copy folder the next pass expects. One
    // on a server is there already (passFailure).
    if (firstPass && !plan.remoteCopy && !isDir(plan.task.savePath))
        QDir().mkpath(plan.task.savePath);
    keepUnpluggedMounts(source, connectionName, log);
    keepCaseTwinsApart(plan, source, log);
    // The reads of the files take most of such a pass; the copy folder is walked meanwhile.
    if (digestsInWalk(plan) && !plan.remoteCopy && !plan.fullCopy)
        redundantAhead = std::make_unique<RedundancyAhead>(plan, source);
    bool firstSnapshot = false;
    bool digestsFilled = false;
    std::unique_ptr<SnapshotComparison> filledRows;
    if (firstPass) {
        emitStatus(keyword::firstBak);
        if (writer.buildFirstSnapshot(source, plan.md5Mode, stopFlag, &log))
            emitStatus(keyword::recover);
        else
            firstSnapshot = true;
    } else if (plan.md5Mode) {
        if (snapshotLacksDigests(connectionName)) {
            emitStatus(keyword::updateMd5);
            // The rows the filling reads are compared on the way, by file information (see runSteps);
            // the summary of a full scan lists rows with the digests they get, and reads them again.
            if (!plan.task.fullScan)
                filledRows = std::make_unique<SnapshotComparison>(source, false, false, snapshotReadParts(), stopFlag);
            if (writer.fillMd5(source, stopFlag, &log, filledRows.get()))
                emitStatus(keyword::recover);
            else
                digestsFilled = true;
        }
    }
    CopyLog copyLog;
    copyLog.pass = &log;
    if (!stopFlag)
        runSteps(plan, writer, source, firstSnapshot, digestsFilled, filledRows.get(), copyLog);
    // Files of a first snapshot that did not reach the copy folder lose their rows again, so that the
    // next pass takes them for new ones.
    if (firstSnapshot)
        writer.dropUncopiedRows(source, copyLog);
    redundantAhead.reset();
    if (writer.failed())
        log.failPass(Reason::Database, taskDatabaseFile(id));
    endPass(log);
}

void WorkerBackup::runSteps(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &source,
                            bool firstSnapshot, bool digestsFilled, SnapshotComparison *compared, CopyLog &log)
{
    // The last state of the phase before comes ahead of the report of this one.
    plan.log->beginPhase(Phase::Comparing);
    emitStatus(keyword::computing);
    if (stopFlag)
        return;
    ChangeSets changes;
    PassResult summary;
    // The first snapshot was taken from this walk a moment ago: digesting every file once more could
    // only find what the copy and the next pass take care of anyway. Digests filled a moment ago are
    // those of the files whose rows match them, and the rows that got none match no file: the file
    // information tells the same.
    if (compared ? !compared->finish(changes, summary)
                 : !compareWithSnapshot(connectionName, source, plan.md5Mode && !firstSnapshot && !digestsFilled,
                                        plan.task.fullScan, stopFlag, changes, summary, plan.log)) {
        if (!stopFlag)
            plan.log->failPass(Reason::Database, taskDatabaseFile(plan.task.id));
        return;
    }
    // Nothing in the copy folder moves or is copied while it is still walked.
    if (redundantAhead)
        redundantAhead->compared(plan, changes);
    plan.log->setMoved(moveWithinCopy(plan, source, changes, summary, writer, stopFlag, plan.moved));
    publish(summary, ::passTotals(changes));
    // Everything a first pass finds is new to the backup, though its snapshot was just taken.
    const size_t found = firstSnapshot ? source.files().size() + source.dirs().size()
                                       : changes.newFiles.size() + changes.newDirs.size();
    plan.log->setCounts(int(found), int(changes.changedFiles.size() + changes.changedDirs.size()),
                        int(changes.deletedRows.size()));
    if (stopFlag)
        return;

    const QPair<qint64, qint64> toCopy = copyTotals(plan, changes, source);
    plan.log->beginPhase(Phase::Copying, toCopy.first, toCopy.second);
    emitStatus(keyword::inBackup);
    if (stopFlag)
        return;

    // With nothing waiting to settle, the copy folder stands as this pass leaves it until its
    // deletions: its walk for what is redundant, unless made ahead, goes on beside the rows written
    // for the copies.
    RedundancyPlan redundant;
    const bool walkBeside = !redundantAhead && source.young().empty();
    copyRound(plan, writer, source, changes, firstSnapshot, log,
              walkBeside ? std::function<void()>([&]() { redundant = planRedundant(plan, source); })
                         : std::function<void()>());
    // What was too young for the walk is not dropped: once it has settled a second walk takes it.
    SourceTree settled;
    CopyLog settledLog;
    settledLog.pass = plan.log;
    const SourceTree &walked = settleYoung(plan, writer, source, changes, settled, settledLog) ? settled : source;
    keepUnsettled(connectionName, walked, source, log);
    if (stopFlag || connectionLost(plan))
        return;

    plan.log->beginPhase(Phase::Redundant);
    if (!walkBeside)
        redundant = redundantAhead ? redundantAhead->planFor(plan, walked) : planRedundant(plan, walked);
    plan.log->setRemovalsPlanned(redundant.entries, redundant.bytes);
    if (!holdDeletions(plan, redundant))
        plan.log->setRemovalsDone(actOnRedundant(plan, redundant).handledEntries);
    if (stopFlag || connectionLost(plan))
        return;
    plan.log->beginPhase(Phase::Version);
    const VersionResult version = makeVersion(plan, changes.count, stopFlag);
    // A version due but not made, or made without what its file system cannot hold, is a version
    // not (fully) backed up.
    if (version.outcome == VersionResult::Outcome::Failed)
        plan.log->notBackedUp(plan.task.setting.version.saveDir, Operation::Version, Reason::VersionFailed, version.reason);
    else if (version.outcome == VersionResult::Outcome::Made && !version.reason.isEmpty())
        plan.log->notBackedUp(plan.task.setting.version.saveDir, Operation::Version, Reason::VersionIncomplete,
                              version.reason);
    connectionLost(plan);
}

void WorkerBackup::copyRound(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &source,
                             const ChangeSets &changes, bool firstSnapshot, CopyLog &log,
                             const std::function<void()> &besideRows)
{
    watchCopies(log, source, changes, firstSnapshot, plan.md5Mode);
    copyChanges(plan, changes, source, stopFlag, &log);
    // The rows stay on this thread, whose connection they are written on; those of deleted files wait
    // for the copy too, which needs none of them.
    const auto rows = [&]() {
        writer.writeDeletedRows(changes.deletedRows);
        writer.writeCopiedRows(changes, source, plan.md5Mode, log);
    };
    if (besideRows)
        runBeside(besideRows, rows);
    else
        rows();
}

bool WorkerBackup::settleYoung(const PassPlan &plan, SnapshotWriter &writer, const SourceTree &first,
                               ChangeSets &changes, SourceTree &settled, CopyLog &log)
{
    if (stopFlag || !waitForYoung(first, stopFlag))
        return false;
    settled = walkTree(plan.task.targetPath, plan.filter, &stopFlag, FencedFolders::of(plan.fenced));
    if (stopFlag || !settled.rootListed())
        return false;
    // What the first round copied is in the snapshot now: this comparison finds what settled since,
    // by file information (new files need no digest to be new).
    ChangeSets found;
    PassResult summary;
    if (!compareWithSnapshot(connectionName, settled, false, false, stopFlag, found, summary, plan.log))
        return false;
    leaveWriting(first, settled, found, *plan.log);
    PassResult shown = passResult();
    PassTotals totals = passTotals();
    addSettled(found, settled, shown, totals);
    publish(shown, totals);
    plan.log->addCounts(int(found.newFiles.size() + found.newDirs.size()),
                        int(found.changedFiles.size() + found.changedDirs.size()), int(found.deletedRows.size()));
    changes.count += found.count;
    PassPlan differential = plan;
    differential.fullCopy = false;
    const QPair<qint64, qint64> toCopy = copyTotals(differential, found, settled);
    plan.log->expect(toCopy.first, toCopy.second);
    copyRound(differential, writer, settled, found, false, log);
    return true;
}
