#include "engine/Versions.h"

#include "common/Paths.h"
#include "common/Time.h"
#include "engine/RemoteRoots.h"
#include "engine/Retention.h"
#include "engine/Roots.h"
#include "platform/FileSystem.h"
#include "remote/SftpUrl.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"
#include "store/VersionTable.h"

#include <QList>

#include <cmath>

namespace {

// Seconds tried after a taken name before giving up: a day covers every template that carries at
// least the day, and ends the search for one whose name never changes.
constexpr qint64 kNameSearchLimit = 86400;

// The names a task's version takes while it is being made, and an old one while it is being removed.
// The task id keeps tasks that share a version folder apart.
QString makingName(int taskId)
{
    return QStringLiteral(".qinglan-version-%1.part").arg(taskId);
}

QString removingName(int taskId)
{
    return QStringLiteral(".qinglan-version-%1.gone").arg(taskId);
}

VersionResult failedWith(const QString &reason)
{
    VersionResult r;
    r.outcome = VersionResult::Outcome::Failed;
    r.reason = reason;
    return r;
}

VersionResult withOutcome(VersionResult::Outcome outcome)
{
    VersionResult r;
    r.outcome = outcome;
    return r;
}

// A version name is one folder name below saveDir: "", "." or ".." or a path would put the copy
// (and, when it rotates out, the removal) somewhere else.
bool isSingleName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// The first second from `time` on whose name is free in saveDir; false when none is found.
bool freeVersionName(const fs::Dir &saveDir, const QString &tpl, qint64 &time, QString &name)
{
    QString taken;
    for (qint64 t = time; t < time + kNameSearchLimit; ++t) {
        const QString candidate = versionFolderName(tpl, t);
        if (!isSingleName(candidate))
            return false;
        if (candidate == taken)
            continue;
        fs::Status st;
        if (!fs::statAt(saveDir, fs::encodePath(candidate), fs::Follow::Never, st)) {
            time = t;
            name = candidate;
            return true;
        }
        taken = candidate;
    }
    return false;
}

// Whether the version folder is, holds or lies in the other folder, by any path: as written, with
// links resolved, or as the same folder reached another way (a bind mount).
bool nestedWith(const QString &saveDir, const QString &other)
{
    if (isNestedResolved(saveDir, other, true))
        return true;
    return fs::liesWithin(saveDir, other) || fs::liesWithin(other, saveDir);
}

// Why a version folder on a server cannot keep the versions of the copy folder: it must be a folder of
// the copy folder's own server (hard links and renames work within one only), neither in nor around
// the copy folder. Empty when it can.
QString remoteVersionRefusal(const QString &saveDir, const QString &copyRoot)
{
    const std::optional<remote::SftpUrl> versions = remote::parseSftpUrl(saveDir);
    const std::optional<remote::SftpUrl> copy = remote::parseSftpUrl(copyRoot);
    if (!versions || !copy || versions->user != copy->user || versions->host != copy->host
        || versions->port != copy->port)
        return QStringLiteral("未能创建版本：副本文件夹在服务器上时，版本目录须是同一服务器上的文件夹（%1）").arg(saveDir);
    const auto within = [](const QByteArray &a, const QByteArray &b) {
        return a == b || (a.startsWith(b) && (b.endsWith('/') || a.at(b.size()) == '/'));
    };
    if (within(versions->path, copy->path) || within(copy->path, versions->path))
        return QStringLiteral("未能创建版本：版本目录与源文件夹或副本文件夹相互包含（%1）").arg(saveDir);
    return QString();
}

// Removes what a version or a removal of this task cut off by a kill left under our temporary
// names; only those names, and a link standing there goes as the link alone.
bool removeLeftovers(const fs::Dir &saveDir, int taskId)
{
    bool clean = true;
    for (const QString &name : {makingName(taskId), removingName(taskId)}) {
        fs::Status st;
        if (fs::statAt(saveDir, fs::encodePath(name), fs::Follow::Never, st))
            clean = fs::removeTreeAt(saveDir, fs::encodePath(name)) && clean;
    }
    return clean;
}

// The newest recorded version whose folder stands in saveDir on the file system of the new one,
// with the time its copy began: the one a new version shares files with.
PreviousVersion previousVersion(const fs::Dir &saveDir, const QList<VersionRow> &rows, quint64 dev, fs::Dir &holder)
{
    for (const VersionRow &row : rows) {
        if (!isSingleName(row.name))
            continue;
        holder = fs::openFolderAt(saveDir, fs::encodePath(row.name), fs::Follow::Never);
        if (!holder.isOpen())
            continue;
        fs::Status st;
        fs::statOf(holder, st);
        // A version on another file system shares nothing with the new one: every file is copied.
        if (st.dev != dev)
            return PreviousVersion();
        // Its folder's modification time is the stamp it was given when made (see makeDueVersion).
        return PreviousVersion{&holder, st.modifiedNs};
    }
    return PreviousVersion();
}

// Removes the oldest version: its folder first takes our removal name, so that a removal cut off
// by a kill is finished by the next pass and never leaves a half version under a version name;
// then its row goes, then its names. Files it shares with newer versions stay theirs.
void rotateOut(const fs::Dir &saveDir, const VersionRow &oldest, const QString &newName, int taskId,
               const QString &connection)
{
    // A row left from long ago may carry the name the new version has just taken.
    if (isSingleName(oldest.name) && oldest.name != newName) {
        const QByteArray name = fs::encodePath(oldest.name);
        const QByteArray gone = fs::encodePath(removingName(taskId));
        fs::Status st;
        if (fs::statAt(saveDir, name, fs::Follow::Never, st)) {
            if (fs::renameAt(saveDir, name, saveDir, gone, false)) {
                deleteVersionRow(oldest.id, connection);
                fs::removeTreeAt(saveDir, gone);
                return;
            }
            fs::removeTreeAt(saveDir, name);
        }
    }
    deleteVersionRow(oldest.id, connection);
}

// Whether a version is due and, if so, makes it; runs with the version connection open.
VersionResult makeDueVersion(const TaskRecord &task, const fs::Dir &saveDir, const QString &connection,
                             const MovedPaths *moved, RemoteRoots *remote, const std::atomic<bool> &stop)
{
    const TaskSetting::Version &v = task.setting.version;
    // An unreadable table would look like a task without versions: no rotation, no row, and a new
    // folder on every pass. Only a table that answers is trusted.
    QList<VersionRow> rows;
    if (!loadVersionRows(task.id, rows, connection))
        return failedWith(QStringLiteral("未能创建版本：无法读取版本记录"));
    const qint64 newest = rows.isEmpty() ? 0 : rows.first().time;
    const qint64 interval = qint64(v.day) * 86400 + qint64(v.hour) * 3600 + qint64(v.minute) * 60;
    qint64 now = qint64(std::trunc(nowSeconds()));
    if (now < newest + interval)
        return withOutcome(VersionResult::Outcome::NotDue);

    QString name;
    if (!freeVersionName(saveDir, v.nameTpl, now, name))
        return failedWith(QStringLiteral("未能创建版本：版本号样式得不出可用的文件夹名（%1）").arg(v.nameTpl));

    // The version is made under our temporary name and takes its own only when complete: a kill
    // leaves no half version under a version name, and the next pass removes the temporary.
    const QByteArray making = fs::encodePath(makingName(task.id));
    // Private until its status is given, once it is complete.
    const fs::Dir target =
        fs::makeDirAt(saveDir, making, 0700) ? fs::openFolderAt(saveDir, making, fs::Follow::Never) : fs::Dir();
    if (!target.isOpen())
        return failedWith(QStringLiteral("未能创建版本：无法在版本目录中创建文件夹（%1）").arg(fs::lastFailureText()));
    // The file system's own clock, as it stamps the files: whatever changes in the copy folder from
    // now on gets a later status-change time. Kept as the finished version's modification time.
    fs::Status targetStatus;
    fs::statOf(target, targetStatus);
    // A server tells no status-change time: the folder's modification time, as the server stamped it.
    const qint64 stampNs = targetStatus.changedNs != 0 ? targetStatus.changedNs : targetStatus.modifiedNs;

    const TaskFolder copy = openTaskFolder(task.savePath, remote);
    if (!copy.foreignLink.isEmpty()) {
        fs::removeTreeAt(saveDir, making);
        return failedWith(QStringLiteral("未能创建版本：副本文件夹的路径中有属于其他用户的链接，为安全起见未跟随（%1）")
                              .arg(copy.foreignLink));
    }
    const fs::Dir &copyRoot = copy.dir;
    fs::Dir previousHolder;
    PreviousVersion previous = previousVersion(saveDir, rows, targetStatus.dev, previousHolder);
    previous.moved = moved;
    const VersionCopyOutcome copied = copyIntoVersion(task.savePath, copyRoot, target, previous, stop);
    fs::Status rootStatus;
    fs::statOf(copyRoot, rootStatus);
    rootStatus.accessedNs = rootStatus.modifiedNs = stampNs;
    // A failed version must cost nothing: no partial folder, no rotation, no row. The next due pass
    // tries again.
    if (!copied.complete || !giveStatus(target, rootStatus)) {
        fs::removeTreeAt(saveDir, making);
        if (copied.stopped)
            return withOutcome(VersionResult::Outcome::Stopped);
        return failedWith(copied.failure.isEmpty()
                              ? QStringLiteral("未能创建版本：%1（%2）").arg(v.saveDir, fs::lastFailureText())
                              : copied.failure);
    }
    if (!fs::renameAt(saveDir, making, saveDir, fs::encodePath(name), false)) {
        const QString reason = fs::lastFailureText();
        fs::removeTreeAt(saveDir, making);
        return failedWith(QStringLiteral("未能创建版本：无法为版本文件夹命名（%1）").arg(reason));
    }
    // Recorded as soon as it stands under its name, so that no complete version goes unrecorded.
    if (!insertVersionRow(task.id, name, now, connection)) {
        fs::removeTreeAt(saveDir, fs::encodePath(name));
        return failedWith(QStringLiteral("未能创建版本：无法记录版本"));
    }
    for (const VersionRow &old : versionsToRemove(v, rows, now))
        rotateOut(saveDir, old, name, task.id, connection);

    VersionResult made = withOutcome(VersionResult::Outcome::Made);
    made.counts = copied.counts;
    if (copied.counts.linksNotKept > 0)
        made.reason = QStringLiteral("版本中缺少 %1 个符号链接：版本目录所在的文件系统不支持符号链接")
                          .arg(copied.counts.linksNotKept);
    return made;
}

} // namespace

RetentionRules retentionRulesOf(const TaskSetting::Version &v)
{
    return RetentionRules{v.keepHours, v.keepDays, v.keepWeeks, v.keepMonths};
}

QList<VersionRow> versionsToRemove(const TaskSetting::Version &v, const QList<VersionRow> &rows, qint64 now)
{
    const RetentionRules rules = retentionRulesOf(v);
    if (!rules.any())
        return !rows.isEmpty() && rows.size() >= v.num ? QList<VersionRow>{rows.last()} : QList<VersionRow>();
    QList<qint64> times{now};
    for (const VersionRow &row : rows)
        times.append(row.time);
    const QList<RetentionVerdict> verdicts = applyRetention(times, now, rules);
    QList<VersionRow> out;
    for (int i = 0; i < rows.size(); ++i) {
        if (!verdicts[i + 1].keep)
            out.append(rows[i]);
    }
    return out;
}

QString versionFolderName(const QString &nameTpl, qint64 seconds)
{
    QString format = nameTpl;
    format.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    format.replace(QStringLiteral("ii"), QStringLiteral("mm"));
    return formatSeconds(format, double(seconds));
}

bool isVersionTempName(const QString &name, int taskId)
{
    return name == makingName(taskId) || name == removingName(taskId);
}

VersionResult makeVersion(const PassPlan &plan, int passCount, const std::atomic<bool> &stop)
{
    const TaskRecord &task = plan.task;
    const TaskSetting::Version &v = task.setting.version;
    if (!v.enable || !plan.usableRoots)
        return withOutcome(VersionResult::Outcome::NotDue);
    const bool remoteVersions = remote::isRemotePath(v.saveDir);
    if (remoteVersions || plan.remoteCopy) {
        // On a server, only beside a copy folder of the same server; a local one never with a remote
        // copy folder (its files could not be shared) and a remote one never with a local copy folder.
        const QString refusal = remoteVersionRefusal(v.saveDir, task.savePath);
        if (!refusal.isEmpty())
            return failedWith(refusal);
    } else {
        // A version folder gone (a drive unplugged) is not made up again on whatever lies beneath.
        if (!isUsableRoot(v.saveDir) || !isDir(v.saveDir))
            return failedWith(QStringLiteral("未能创建版本：版本目录不存在（%1）").arg(v.saveDir));
        // Versions inside the copy folder (or around it) would copy or delete themselves; inside the
        // source they would be copied into the copy and back into a version on every pass.
        if (nestedWith(v.saveDir, task.savePath) || nestedWith(v.saveDir, task.targetPath))
            return failedWith(QStringLiteral("未能创建版本：版本目录与源文件夹或副本文件夹相互包含（%1）").arg(v.saveDir));
    }
    // Reached as the copy folder is: another user's link on the way could put the version, and
    // the removal of an old one, wherever that user chose.
    const TaskFolder opened = openTaskFolder(v.saveDir, plan.remote.get());
    if (!opened.unreachable.isEmpty())
        return failedWith(QStringLiteral("未能创建版本：版本目录无法打开（%1：%2）").arg(v.saveDir, opened.unreachable));
    if (!opened.foreignLink.isEmpty())
        return failedWith(QStringLiteral("未能创建版本：版本目录的路径中有属于其他用户的链接，为安全起见未跟随（%1）")
                              .arg(opened.foreignLink));
    const fs::Dir &saveDir = opened.dir;
    if (!saveDir.isOpen())
        return failedWith(QStringLiteral("未能创建版本：版本目录无法打开（%1）").arg(fs::lastFailureText()));
    if (!removeLeftovers(saveDir, task.id))
        return failedWith(QStringLiteral("未能创建版本：上次未完成的版本无法删除（%1）").arg(v.saveDir));
    if (!task.fullScan && passCount == 0)
        return withOutcome(VersionResult::Outcome::NotDue);
    // Without a copy folder there is nothing to keep, and an empty version would rotate out a good
    // one.
    if (!plan.remoteCopy && !isDir(task.savePath))
        return failedWith(QStringLiteral("未能创建版本：副本文件夹不存在（%1）").arg(task.savePath));

    const DatabaseHandle main(kMainDatabase, versionConnectionName(task.id));
    return makeDueVersion(task, saveDir, main.connection(), plan.moved, plan.remote.get(), stop);
}
