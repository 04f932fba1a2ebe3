#include "engine/Versions.h"

#include "common/Paths.h"
#include "common/Time.h"
#include "engine/Copying.h"
#include "engine/ItemListing.h"
#include "engine/PassLog.h"
#include "engine/RemoveTree.h"
#include "engine/Roots.h"
#include "platform/FileSystem.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/VersionTable.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// Seconds tried after a taken name before giving up: a day covers every template that carries at
// least the day, and ends the search for one whose name never changes.
constexpr qint64 kNameSearchLimit = 86400;

// A version name is one folder name below saveDir: "", "." or ".." or a path would put the copy
// (and, when it rotates out, the removal) somewhere else.
bool isSingleName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// The first second from `time` on whose name is free in saveDir; false when none is found.
bool freeVersionName(const QString &saveDir, const QString &tpl, qint64 &time, QString &name)
{
    QString taken;
    for (qint64 t = time; t < time + kNameSearchLimit; ++t) {
        const QString candidate = versionFolderName(tpl, t);
        if (!isSingleName(candidate))
            return false;
        if (candidate == taken)
            continue;
        if (!entryExists(saveDir + QLatin1Char('/') + candidate)) {
            time = t;
            name = candidate;
            return true;
        }
        taken = candidate;
    }
    return false;
}

// Makes a link at dst that says what the link at src says; the target itself is never visited.
bool copyLink(const QString &src, const QString &dst)
{
    if (!QDir().mkpath(QFileInfo(dst).absolutePath()))
        return false;
    QByteArray target;
    return fs::readLink(fs::encodePath(src), target) && fs::makeLink(target, fs::encodePath(dst));
}

// Copies the copy folder into the new version folder: every file (whatever the task's filters say),
// links as links, so that a link never brings in, nor loops through, anything outside the copy
// folder. Folders are made only where something lands in them. False when anything failed or on stop.
bool copyCopyFolder(const QString &copyRoot, const QString &versionDir, const std::atomic<bool> &stop)
{
    const ItemListing listing = listItems(copyRoot);
    const ScanFilter everything;
    const int rootLength = int(copyRoot.size());
    for (const QString &dir : listing.dirs) {
        if (stop)
            return false;
        if (fs::isLink(fs::encodePath(dir)) && !copyLink(dir, versionDir + dir.mid(rootLength)))
            return false;
    }
    for (const QString &file : listing.files) {
        if (stop)
            return false;
        const QString target = versionDir + file.mid(rootLength);
        if (fs::isLink(fs::encodePath(file))) {
            if (!copyLink(file, target))
                return false;
        } else if (isCopyTempName(QFileInfo(file).fileName())) {
            // A copy cut off by a crash is no backed-up data.
            continue;
        } else if (QFileInfo(file).isFile()) {
            if (!copyOneFile(file, copyRoot, versionDir, everything, stop))
                return false;
        }
        // Pipes, sockets and devices have no content to keep.
    }
    return !stop;
}

// Whether a version is due and, if so, makes it; runs with the version connection open. pass, when
// given, hears of a version that could not be made.
bool makeDueVersion(const TaskRecord &task, const QString &connection, const std::atomic<bool> &stop, PassLog *pass)
{
    const TaskSetting::Version &v = task.setting.version;
    // An unreadable table would look like a task without versions: no rotation, no row, and a new
    // folder on every pass. Only a table that answers is trusted.
    QList<VersionRow> rows;
    if (!loadVersionRows(task.id, rows, connection))
        return false;
    const qint64 newest = rows.isEmpty() ? 0 : rows.first().time;
    const qint64 interval = qint64(v.day) * 86400 + qint64(v.hour) * 3600 + qint64(v.minute) * 60;
    qint64 now = qint64(std::trunc(nowSeconds()));
    if (now < newest + interval)
        return false;

    QString name;
    if (!freeVersionName(v.saveDir, v.nameTpl, now, name))
        return false;
    const QString versionDir = v.saveDir + QLatin1Char('/') + name;
    // A failed version must cost nothing: no partial folder, no rotation, no row. The next due pass
    // tries again.
    if (!QDir(v.saveDir).mkdir(name)) {
        if (pass)
            pass->notBackedUp(versionDir, Operation::Version);
        return false;
    }
    if (!copyCopyFolder(task.savePath, versionDir, stop)) {
        if (pass && !stop)
            pass->notBackedUp(versionDir, Operation::Version);
        removeTree(versionDir);
        return false;
    }

    if (!rows.isEmpty() && rows.size() >= v.num) {
        const VersionRow &oldest = rows.last();
        const QString oldDir = v.saveDir + QLatin1Char('/') + oldest.name;
        if (isSingleName(oldest.name) && isDir(oldDir))
            removeTree(oldDir);
        deleteVersionRow(oldest.id, connection);
    }
    insertVersionRow(task.id, name, now, connection);
    return true;
}

} // namespace

QString versionFolderName(const QString &nameTpl, qint64 seconds)
{
    QString format = nameTpl;
    format.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    format.replace(QStringLiteral("ii"), QStringLiteral("mm"));
    return formatSeconds(format, double(seconds));
}

bool makeVersion(const PassPlan &plan, int passCount, const std::atomic<bool> &stop)
{
    const TaskRecord &task = plan.task;
    const TaskSetting::Version &v = task.setting.version;
    if (!v.enable || (!task.fullScan && passCount == 0))
        return false;
    // Without a copy folder there is nothing to keep, and an empty version would rotate out a good
    // one. A version folder gone (a drive unplugged) is not made up again on whatever lies beneath.
    // Versions inside the copy folder (or around it) would copy or delete themselves.
    // The version folder is a root of this step alone.
    if (!plan.usableRoots || !isUsableRoot(v.saveDir) || !isDir(v.saveDir) || !isDir(task.savePath)
        || isNested(v.saveDir, task.savePath, true))
        return false;

    const QString connection = versionConnectionName(task.id);
    openDatabase(kMainDatabase, connection);
    const bool made = makeDueVersion(task, connection, stop, plan.log);
    closeDatabase(connection);
    return made;
}
