#include "engine/WorkerBackup.h"

#include "common/Clock.h"
#include "engine/Comparison.h"
#include "engine/Copying.h"
#include "engine/Listing.h"
#include "engine/ListingAhead.h"
#include "engine/PassLog.h"
#include "engine/PassPlan.h"
#include "engine/Redundancy.h"
#include "engine/Snapshot.h"
#include "engine/StatusKeywords.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"

#include "common/Paths.h"

#include <QDir>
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

// The files the copy of a pass takes on, and their bytes as the walk measured them.
QPair<qint64, qint64> copyTotals(const PassPlan &plan, const ChangeSets &changes, const SourceListing &source)
{
    qint64 bytes = 0;
    if (plan.fullCopy) {
        for (const FileStamp &s : source.fileStamps)
            bytes += quint32(s.fileSize);
        return {source.files.size(), bytes};
    }
    for (const QStringList *list : {&changes.newFiles, &changes.changedFiles}) {
        for (const QString &f : *list)
            bytes += quint32(source.fileStamps.at(source.fileIndex.value(f)).fileSize);
    }
    return {changes.newFiles.size() + changes.changedFiles.size(), bytes};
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
    const int id = currentTask().id;
    QMutexLocker hold(&emitting);
    emit signalRet(MysignalRetType{id, keyword});
}

void WorkerBackup::run()
{
    const int id = currentTask().id;
    connectionName = workerConnectionName(id);
    // Deriving the database key takes a while; the first walk goes on meanwhile. The pass makes its
    // own plan once the database is open, and takes this walk when it is of the same tree and filter.
    walkAhead(makePassPlan(currentTask()));
    // A task database that went missing comes back empty; without its table no pass could record anything.
    databaseFailed = !openDatabase(taskDatabaseName(id), connectionName).isOpen() || !createSnapshotTable(connectionName);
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

void WorkerBackup::checkPassCanRun(const PassPlan &plan, bool firstPass)
{
    const QString &source = plan.task.targetPath;
    const QString &copy = plan.task.savePath;
    if (databaseFailed)
        plan.log->failPass(Reason::Database, taskDatabaseFile(plan.task.id));
    else if (!plan.usableRoots)
        plan.log->failPass(Reason::NotAbsolute, source + QStringLiteral(" → ") + copy);
    else if (!isDir(source))
        plan.log->failPass(Reason::SourceMissing, source);
    else if (!QDir(source).isReadable())
        plan.log->failPass(Reason::SourceUnreadable, source);
    // A copy drive that is not plugged in must not get its files written onto the disk beneath. A
    // first pass makes the folder before anything else, so that one cancelled early leaves it for
    // the next.
    else if (!isDir(copy) && (!firstPass || !QDir().mkpath(copy)))
        plan.log->failPass(firstPass ? Reason::CopyNotWritable : Reason::CopyMissing, copy);
}

void WorkerBackup::runPass()
{
    PassPlan plan = makePassPlan(currentTask());
    const bool firstPass = plan.task.lastTime == 0;
    const int id = plan.task.id;
    PassLog log(autoMode ? PassKind::Automatic : plan.fullCopy ? PassKind::Full : PassKind::Differential,
                plan.task.savePath);
    plan.log = &log;
    if (progressReports) {
        log.reportProgress([this, id](const PassProgress &progress) {
            QMutexLocker hold(&emitting);
            emit progressRet(id, progress);
        });
    }
    checkPassCanRun(plan, firstPass);
    SnapshotWriter writer(connectionName);
    // Files of a first snapshot that are not yet in the copy folder: their rows go again at the end,
    // so that the next pass takes them for new ones.
    QSet<QString> uncopied;
    SourceListing first;
    if (firstPass) {
        emitStatus(keyword::firstBak);
        if (!log.hasFailed()) {
            log.beginPhase(Phase::Listing);
            first = walkSource(plan);
            if (writer.buildFirstSnapshot(first, plan.md5Mode, stopFlag, &log))
                emitStatus(keyword::recover);
            else
                uncopied = QSet<QString>(first.files.cbegin(), first.files.cend());
        }
    } else if (plan.md5Mode && !log.hasFailed()) {
        if (snapshotLacksDigests(connectionName)) {
            emitStatus(keyword::updateMd5);
            log.beginPhase(Phase::Listing);
            if (writer.fillMd5(walkSource(plan), stopFlag, &log))
                emitStatus(keyword::recover);
        }
    }
    if (!stopFlag)
        runSteps(plan, writer, uncopied, firstPass ? &first : nullptr);
    writer.dropFileRows(uncopied);
    // The walk started ahead is of the run's first pass alone, also when that pass did not take it.
    ahead.reset();
    if (writer.failed())
        log.failPass(Reason::Database, taskDatabaseFile(id));

    const PassReport report = log.finish(stopFlag);
    // Kept even when it cannot be: the window hears of the pass all the same.
    storePassReport(report, connectionName);
    {
        QMutexLocker hold(&emitting);
        emit reportRet(id, report);
    }
    emitStatus(autoMode ? keyword::oneTimeOver : keyword::bakOver);
}

void WorkerBackup::runSteps(const PassPlan &plan, SnapshotWriter &writer, QSet<QString> &uncopied,
                            const SourceListing *firstListing)
{
    // The last state of the phase before comes ahead of the report of this one. A first pass has
    // its walk already.
    plan.log->beginPhase(firstListing ? Phase::Comparing : Phase::Listing);
    emitStatus(keyword::computing);
    // A pass that cannot do its job finds nothing and leaves the snapshot as it is: the reports go on
    // as for a pass without changes, and nothing is copied, deleted or recorded.
    const auto changeNothing = [&]() {
        publish(PassResult(), PassTotals());
        emitStatus(keyword::inBackup);
    };
    if (plan.log->hasFailed())
        return changeNothing();
    // The first snapshot was taken from a walk a moment ago: walking again, or digesting every file
    // once more, could only find what the copy and the next pass take care of anyway.
    const SourceListing source = firstListing ? *firstListing : walkSource(plan);
    if (stopFlag)
        return;
    // Read once the walk is done, so that the rows share its path texts.
    plan.log->beginPhase(Phase::Comparing);
    bool read = false;
    QList<SnapshotEntry> rows = loadSnapshotRows(connectionName, source, &read);
    if (!read)
        plan.log->failPass(Reason::Database, taskDatabaseFile(plan.task.id));
    // A source that lists nothing at all while the snapshot has rows is a drive that is not there.
    else if (!rows.isEmpty() && source.files.isEmpty() && source.dirs.isEmpty()
             && QDir(plan.task.targetPath).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        plan.log->failPass(Reason::SourceEmpty, plan.task.targetPath);
    if (plan.log->hasFailed())
        return changeNothing();

    const ChangeSets changes = compareWithSnapshot(rows, source, plan.md5Mode && !firstListing, plan.task.fullScan,
                                                   plan.log);
    publish(publishedSummary(changes, rows, source, plan.task.fullScan), ::passTotals(changes));
    // Everything a first pass finds is new to the backup, though its snapshot was just taken.
    const qsizetype found = firstListing ? source.files.size() + source.dirs.size()
                                         : changes.newFiles.size() + changes.newDirs.size();
    plan.log->setCounts(int(found), int(changes.changedFiles.size() + changes.changedDirs.size()),
                        int(changes.deletedRows.size()));
    const ChangedRowIds ids{rowIdsOf(rows, changes.changedFiles, true), rowIdsOf(rows, changes.changedDirs, false)};
    // Cleared lists keep their room; the rows are let go before the copy.
    rows = QList<SnapshotEntry>();
    if (stopFlag)
        return;

    writer.writeDeletedRows(changes.deletedRows);
    const QPair<qint64, qint64> toCopy = copyTotals(plan, changes, source);
    plan.log->beginPhase(Phase::Copying, toCopy.first, toCopy.second);
    emitStatus(keyword::inBackup);
    if (stopFlag)
        return;

    CopyLog log = copyLogFor(changes, uncopied, plan.md5Mode);
    log.pass = plan.log;
    copyChanges(plan, changes, source, stopFlag, &log);
    writer.writeCopiedRows(changes, ids, source, plan.md5Mode, log);
    for (auto it = log.landed.cbegin(); it != log.landed.cend(); ++it)
        uncopied.remove(it.key());
    if (stopFlag)
        return;

    plan.log->beginPhase(Phase::Redundant);
    handleRedundant(plan, source);
    if (stopFlag)
        return;
    plan.log->beginPhase(Phase::Version);
    makeVersion(plan, changes.count, stopFlag);
}
