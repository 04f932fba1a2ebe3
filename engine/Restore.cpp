#include "engine/Restore.h"

#include "engine/Words.h"

#include "common/Clock.h"
#include "engine/CopyFolders.h"
#include "engine/Copying.h"
#include "engine/RestorePath.h"
#include "engine/RestoreRoots.h"
#include "engine/Threads.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"

#include <QSet>

#include <algorithm>
#include <mutex>

namespace {

QByteArray joined(const QByteArray &rel, QByteArrayView name)
{
    return rel.isEmpty() ? name.toByteArray() : rel + '/' + name.toByteArray();
}

QByteArray parentOf(const QByteArray &rel)
{
    const qsizetype slash = rel.lastIndexOf('/');
    return slash < 0 ? QByteArray() : rel.left(slash);
}

QByteArray nameOf(const QByteArray &rel)
{
    return rel.mid(rel.lastIndexOf('/') + 1);
}

QList<QByteArray> partsOf(const QByteArray &rel)
{
    QList<QByteArray> parts;
    for (const QByteArray &p : rel.split('/')) {
        if (!p.isEmpty())
            parts.append(p);
    }
    return parts;
}

// The items of a request, each once: one that lies inside another item goes with it.
QStringList distinctItems(QStringList items)
{
    std::sort(items.begin(), items.end());
    QStringList out;
    for (const QString &item : items) {
        const bool inside = !out.isEmpty()
            && (out.last().isEmpty() || item == out.last() || item.startsWith(out.last() + QLatin1Char('/')));
        if (!inside)
            out.append(item);
    }
    return out;
}

// The plan's walk: the point and the target side by side, every folder opened relative to its parent
// and never through a link.
class Planner
{
public:
    Planner(RestorePlan &plan, const FencedFolders &kept, const std::atomic<bool> &stop)
        : plan(plan), kept(kept), stop(stop)
    {
    }

    void planItem(const fs::Dir &pointRoot, const fs::Dir &targetRoot, const QString &item)
    {
        const QByteArray from = fs::encodeName(item);
        const QList<QByteArray> parts = partsOf(from);
        const RestoreRequest &r = plan.request;
        const QByteArray to = r.keepPaths ? from : (parts.isEmpty() ? QByteArray() : parts.last());

        // The point's folders on the way to the item, with their status for folders to be made.
        std::vector<fs::Dir> pointWay;
        std::vector<fs::Status> wayStatus;
        pointWay.reserve(size_t(parts.size()));
        const fs::Dir *pointDir = &pointRoot;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            fs::Status st;
            fs::statAt(*pointDir, parts.at(i), fs::Follow::Never, st);
            if (st.type != fs::Type::Dir) {
                leave(to, st.type == fs::Type::None ? Reason::NotKept : Reason::KeptLink);
                return;
            }
            pointWay.push_back(fs::openFolderAt(*pointDir, parts.at(i), fs::Follow::Never));
            if (!pointWay.back().isOpen()) {
                leaveForFailure(to);
                return;
            }
            wayStatus.push_back(st);
            pointDir = &pointWay.back();
        }
        fs::Status status;
        if (parts.isEmpty())
            fs::statOf(pointRoot, status);
        else
            fs::statAt(*pointDir, parts.last(), fs::Follow::Never, status);
        if (status.type == fs::Type::None) {
            leave(to, Reason::NotKept);
            return;
        }
        if (status.type != fs::Type::File && status.type != fs::Type::Dir) {
            leave(to, Reason::KeptLink);
            return;
        }
        ++keptCount;

        // The target's folders on the way: those missing are made, with the modes the point gives them.
        const QList<QByteArray> toParts = partsOf(to);
        std::vector<fs::Dir> targetWay;
        targetWay.reserve(size_t(toParts.size()));
        const fs::Dir *targetDir = &targetRoot;
        bool missing = false;
        for (int i = 0; i + 1 < toParts.size(); ++i) {
            const QByteArray rel = toParts.mid(0, i + 1).join('/');
            if (!missing) {
                fs::Status st;
                fs::statAt(*targetDir, toParts.at(i), fs::Follow::Never, st);
                if (st.type == fs::Type::Link || (st.type != fs::Type::None && st.type != fs::Type::Dir)) {
                    leave(rel, st.type == fs::Type::Link ? Reason::TargetLink : Reason::TargetBlocked);
                    return;
                }
                if (st.type == fs::Type::Dir) {
                    targetWay.push_back(fs::openFolderAt(*targetDir, toParts.at(i), fs::Follow::Never));
                    if (!targetWay.back().isOpen()) {
                        leaveForFailure(rel);
                        return;
                    }
                    if (isKeptFolder(targetWay.back(), kept)) {
                        leave(rel, Reason::TargetInsideKept);
                        return;
                    }
                    targetDir = &targetWay.back();
                    continue;
                }
                missing = true;
            }
            // Only with keepPaths are there folders on the way; they are those of the point.
            addFolder(parts.mid(0, i + 1).join('/'), rel, wayStatus.at(size_t(i)));
        }

        if (status.type == fs::Type::File) {
            planFile(from, to, missing ? nullptr : targetDir, status);
            return;
        }
        const fs::Dir itemDir = parts.isEmpty() ? fs::Dir() : fs::openFolderAt(*pointDir, parts.last(), fs::Follow::Never);
        const fs::Dir &fromDir = parts.isEmpty() ? pointRoot : itemDir;
        if (!fromDir.isOpen()) {
            leaveForFailure(to);
            return;
        }
        if (to.isEmpty()) {
            planContents(fromDir, from, &targetRoot, to);
            return;
        }
        planFolder(fromDir, from, missing ? nullptr : targetDir, to, status);
    }

    int keptItems() const { return keptCount; }

private:
    void leave(const QByteArray &to, Reason reason, const QString &systemError = QString())
    {
        ++plan.leftCount;
        if (reason != Reason::TargetExists && reason != Reason::TargetNewer)
            ++plan.refusedCount;
        if (plan.left.size() < kFailedItemsKept)
            plan.left.append({pathBelow(plan.request.target, fs::decodeName(to)), Operation::Restore, reason, systemError});
    }

    // An item left because the call just made failed.
    void leaveForFailure(const QByteArray &to)
    {
        const PassLog::Cause cause = PassLog::lastFailure();
        leave(to, cause.reason, cause.systemError);
    }

    void addFolder(const QByteArray &from, const QByteArray &to, const fs::Status &st)
    {
        RestoreStep step;
        step.from = from;
        step.to = to;
        step.isDir = true;
        step.mode = st.mode;
        step.uid = st.uid;
        step.gid = st.gid;
        plan.steps.push_back(step);
    }

    // The file from, to go to `to` in the target folder toDir (nullptr: a folder still to be made).
    void planFile(const QByteArray &from, const QByteArray &to, const fs::Dir *toDir, const fs::Status &kept)
    {
        RestoreStep step;
        step.from = from;
        step.to = to;
        step.size = kept.size;
        if (toDir) {
            fs::Status there;
            fs::statAt(*toDir, nameOf(to), fs::Follow::Never, there);
            switch (there.type) {
            case fs::Type::None:
                break;
            case fs::Type::Link:
                leave(to, Reason::TargetLink);
                return;
            case fs::Type::Dir:
            case fs::Type::Other:
                leave(to, Reason::TargetBlocked);
                return;
            case fs::Type::File:
                if (plan.request.existing == ExistingFiles::Skip) {
                    leave(to, Reason::TargetExists);
                    return;
                }
                if (plan.request.existing == ExistingFiles::ReplaceOlder && fs::msecsOf(there.modifiedNs) >= fs::msecsOf(kept.modifiedNs)) {
                    leave(to, Reason::TargetNewer);
                    return;
                }
                step.replaces = true;
                ++plan.replaced;
                break;
            }
        }
        ++plan.files;
        plan.bytes += kept.size;
        plan.steps.push_back(step);
    }

    // The folder from (open as fromDir), to go to `to` inside the target folder toDir (nullptr: a
    // folder still to be made).
    void planFolder(const fs::Dir &fromDir, const QByteArray &from, const fs::Dir *toDir, const QByteArray &to,
                    const fs::Status &st)
    {
        if (!toDir) {
            addFolder(from, to, st);
            planContents(fromDir, from, nullptr, to);
            return;
        }
        fs::Status there;
        fs::statAt(*toDir, nameOf(to), fs::Follow::Never, there);
        if (there.type == fs::Type::None) {
            addFolder(from, to, st);
            planContents(fromDir, from, nullptr, to);
        } else if (there.type == fs::Type::Dir) {
            const fs::Dir sub = fs::openFolderAt(*toDir, nameOf(to), fs::Follow::Never);
            if (!sub.isOpen())
                leaveForFailure(to);
            else if (isKeptFolder(sub, kept))
                leave(to, Reason::TargetInsideKept);
            else
                planContents(fromDir, from, &sub, to);
        } else {
            leave(to, there.type == fs::Type::Link ? Reason::TargetLink : Reason::TargetBlocked);
        }
    }

    // What the folder fromDir holds: its files, then its folders, each in the order of its name.
    void planContents(const fs::Dir &fromDir, const QByteArray &from, const fs::Dir *toDir, const QByteArray &to)
    {
        std::vector<QByteArray> names;
        if (!fs::readNames(fromDir, [&](QByteArrayView name, fs::Type) { names.emplace_back(name.toByteArray()); })) {
            if (names.empty()) {
                leaveForFailure(to);
                return;
            }
        }
        std::sort(names.begin(), names.end());
        std::vector<std::pair<QByteArray, fs::Status>> folders;
        for (const QByteArray &name : names) {
            if (stop)
                return;
            fs::Status st;
            fs::statAt(fromDir, name, fs::Follow::Never, st);
            if (st.type == fs::Type::File)
                planFile(joined(from, name), joined(to, name), toDir, st);
            else if (st.type == fs::Type::Dir)
                folders.emplace_back(name, st);
            else if (st.type != fs::Type::None)
                leave(joined(to, name), Reason::KeptLink);
        }
        for (const auto &[name, st] : folders) {
            if (stop)
                return;
            const fs::Dir sub = fs::openFolderAt(fromDir, name, fs::Follow::Never);
            if (!sub.isOpen()) {
                leaveForFailure(joined(to, name));
                continue;
            }
            planFolder(sub, joined(from, name), toDir, joined(to, name), st);
        }
    }

    RestorePlan &plan;
    const FencedFolders &kept;
    const std::atomic<bool> &stop;
    int keptCount = 0;
};

void failPlan(RestorePlan &plan, Reason reason, const QString &path)
{
    plan.failed = true;
    plan.failureReason = reason;
    plan.failure = restoreFailureSentence(reason, path, Language::Chinese);
    plan.failurePath = path;
    plan.steps.clear();
    plan.files = plan.bytes = plan.replaced = 0;
}

// A chain of open folders from a root down to the folder used last, each opened relative to its
// parent and never through a link, and none of them one of fence (the copy or version folder).
// Moving to another folder keeps the folders the two share open.
class FolderChain
{
public:
    FolderChain(const fs::Dir &root, const FencedFolders &fence) : rootDir(root), fence(fence) {}

    // The folder rel below the root; nullptr when a part of the way is not a folder that opens (a
    // link, say), with the failure left for fs::lastFailure, or is one of fence (fenced() true).
    const fs::Dir *open(const QByteArray &rel)
    {
        hitFence = false;
        if (!rootDir.isOpen())
            return nullptr;
        const QList<QByteArray> parts = partsOf(rel);
        size_t same = 0;
        while (same < levels.size() && same < size_t(parts.size()) && levels.at(same).name == parts.at(qsizetype(same)))
            ++same;
        levels.resize(same);
        for (qsizetype i = qsizetype(same); i < parts.size(); ++i) {
            fs::Dir sub = fs::openFolderAt(levels.empty() ? rootDir : levels.back().dir, parts.at(i), fs::Follow::Never);
            if (!sub.isOpen())
                return nullptr;
            if (isKeptFolder(sub, fence)) {
                hitFence = true;
                return nullptr;
            }
            levels.push_back({parts.at(i), std::move(sub)});
        }
        return levels.empty() ? &rootDir : &levels.back().dir;
    }

    // The last open() stopped at the copy or version folder.
    bool fenced() const { return hitFence; }

private:
    struct Level {
        QByteArray name;
        fs::Dir dir;
    };
    const fs::Dir &rootDir;
    const FencedFolders &fence;
    std::vector<Level> levels;
    bool hitFence = false;
};

// Why the target refuses a step: something of the wrong kind, or a link, stands where it goes.
Reason refusal(fs::Type there)
{
    return there == fs::Type::Link ? Reason::TargetLink : Reason::TargetBlocked;
}

// A version keeps its files without write permission, their own mode recorded with them: the file
// restored at name inside toDir gets that mode back (the set-user and set-group bits as the copy
// was given them, which depends on its owner).
void giveBackRecordedMode(const fs::Dir &fromDir, QByteArrayView fromName, const fs::Dir &toDir, QByteArrayView name)
{
    quint32 recorded = 0;
    fs::Status now;
    if (fs::recordedModeAt(fromDir, fromName, recorded) && fs::statAt(toDir, name, fs::Follow::Never, now))
        fs::setModeAt(toDir, name, (recorded & ~quint32(06000)) | (now.mode & 06000));
}

// True when rel or a folder on its way is one of refused.
bool belowRefused(const QByteArray &rel, const QSet<QByteArray> &refused)
{
    if (refused.isEmpty())
        return false;
    for (QByteArray p = rel; !p.isEmpty(); p = parentOf(p)) {
        if (refused.contains(p))
            return true;
    }
    return false;
}

// The restore's run: folders first, in order; then the files on a few threads, each taking the files
// of one folder at a time; then the folders made get their kept mode, the deepest first.
class Runner
{
public:
    Runner(const RestorePlan &plan, const RestoreRoots &roots, const std::atomic<bool> &stop, PassLog &log)
        : plan(plan), r(plan.request), roots(roots), stop(stop), log(log)
    {
        rules.keepOwners = currentUserId() == 0;
    }

    void run()
    {
        FolderChain target(roots.target, roots.kept);
        rules.keepModes = fs::keepsModes(roots.target);
        makeFolders(target);
        writeFiles();
        settleFolders(target);
    }

    int written = 0;
    int replaced = 0;
    int refused = 0; // items not restored now for another reason than the choice for existing files

private:
    void notRestored(const QByteArray &to, Reason reason, const QString &error = QString())
    {
        if (reason != Reason::TargetExists && reason != Reason::TargetNewer)
            ++refused;
        log.notBackedUp(pathBelow(r.target, fs::decodeName(to)), Operation::Restore, reason, error);
    }
    void failed(const QByteArray &to)
    {
        const PassLog::Cause cause = PassLog::lastFailure();
        notRestored(to, cause.reason, cause.systemError);
    }

    void makeFolders(FolderChain &target)
    {
        for (const RestoreStep &step : plan.steps) {
            if (stop)
                return;
            if (!step.isDir)
                continue;
            if (belowRefused(parentOf(step.to), refusedFolders)) {
                refusedFolders.insert(step.to);
                continue;
            }
            const fs::Dir *parent = target.open(parentOf(step.to));
            const QByteArray name = nameOf(step.to);
            fs::Status there;
            if (parent)
                fs::statAt(*parent, name, fs::Follow::Never, there);
            if (!parent || (there.type != fs::Type::None && there.type != fs::Type::Dir)) {
                if (parent)
                    notRestored(step.to, refusal(there.type));
                else
                    target.fenced() ? notRestored(step.to, Reason::TargetInsideKept) : failed(step.to);
                refusedFolders.insert(step.to);
                continue;
            }
            // Private while it is filled: the kept mode, given at the end, may not let it be written.
            if (there.type == fs::Type::None) {
                if (!fs::makeDirAt(*parent, name, 0700)) {
                    failed(step.to);
                    refusedFolders.insert(step.to);
                    continue;
                }
                made.push_back(&step);
            }
        }
    }

    // The files of one folder, from first to end in the plan's steps (folder steps between are done).
    struct Group {
        size_t first;
        size_t end;
    };

    void writeFiles()
    {
        std::vector<Group> groups;
        for (size_t i = 0; i < plan.steps.size(); ++i) {
            if (plan.steps[i].isDir)
                continue;
            const QByteArray parent = parentOf(plan.steps[i].to);
            if (groups.empty() || parentOf(plan.steps[groups.back().first].to) != parent)
                groups.push_back({i, i + 1});
            else
                groups.back().end = i + 1;
        }
        std::atomic<size_t> next{0};
        std::mutex countLock;
        const auto work = [&]() {
            const FencedFolders none;
            FolderChain point(roots.point, none);
            FolderChain target(roots.target, roots.kept);
            Counts counts;
            for (size_t g; (g = next++) < groups.size() && !stop;) {
                for (size_t i = groups[g].first; i < groups[g].end && !stop; ++i) {
                    if (!plan.steps[i].isDir)
                        writeFile(plan.steps[i], point, target, counts);
                }
            }
            std::lock_guard<std::mutex> hold(countLock);
            written += counts.written;
            replaced += counts.replaced;
            refused += counts.refused;
        };
        runOnThreads(int(qMin(size_t(kMaxThreads), groups.size())), work);
    }

    struct Counts {
        int written = 0;
        int replaced = 0;
        int refused = 0;
    };

    void writeFile(const RestoreStep &step, FolderChain &point, FolderChain &target, Counts &counts)
    {
        const auto leave = [&](Reason reason, const QString &error = QString()) {
            if (reason != Reason::TargetExists && reason != Reason::TargetNewer)
                ++counts.refused;
            log.notBackedUp(pathBelow(r.target, fs::decodeName(step.to)), Operation::Restore, reason, error);
        };
        const auto leaveForFailure = [&]() {
            const PassLog::Cause cause = PassLog::lastFailure();
            leave(cause.reason, cause.systemError);
        };
        if (belowRefused(parentOf(step.to), refusedFolders))
            return;
        const fs::Dir *fromDir = point.open(parentOf(step.from));
        const fs::File source = fromDir ? fs::openFileAt(*fromDir, nameOf(step.from), fs::Follow::Never) : fs::File();
        // Gone since the plan: from the kept state, or the target's folder on the way.
        if (!source.isOpen()) {
            fs::lastFailure() == fs::Failure::NotFound ? leave(Reason::NotKept) : leaveForFailure();
            return;
        }
        const fs::Dir *toDir = target.open(parentOf(step.to));
        if (!toDir) {
            if (target.fenced())
                leave(Reason::TargetInsideKept);
            else
                fs::lastFailure() == fs::Failure::NotFound ? leave(Reason::TargetMissing) : leaveForFailure();
            return;
        }
        // Checked again as it is written: what stands there now decides, as the plan's choice says.
        const QByteArray name = nameOf(step.to);
        fs::Status there;
        fs::statAt(*toDir, name, fs::Follow::Never, there);
        if (there.type == fs::Type::File && !step.replaces) {
            leave(Reason::TargetExists);
            return;
        }
        if (there.type != fs::Type::None && there.type != fs::Type::File) {
            leave(refusal(there.type));
            return;
        }
        const bool replace = there.type == fs::Type::File;
        if (!copyFileInto(source, *toDir, name, rules, stop, nullptr, replace)) {
            // The write's own failure, before the look below leaves one of its own.
            const PassLog::Cause cause = PassLog::lastFailure();
            if (stop)
                return;
            fs::Status now;
            if (!replace && fs::statAt(*toDir, name, fs::Follow::Never, now) && now.type != fs::Type::None)
                leave(now.type == fs::Type::File ? Reason::TargetExists : refusal(now.type));
            else
                leave(cause.reason, cause.systemError);
            return;
        }
        if (!r.point.isCopy())
            giveBackRecordedMode(*fromDir, nameOf(step.from), *toDir, name);
        log.copied(pathBelow(r.target, fs::decodeName(step.to)), step.size);
        ++(replace ? counts.replaced : counts.written);
    }

    // The folders made get their kept mode (and owner, as root) once everything in them is written,
    // the deepest first, so that a folder that does not let its owner write is filled all the same.
    void settleFolders(FolderChain &target)
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            const RestoreStep &step = **it;
            const fs::Dir *dir = target.open(step.to);
            if (!dir)
                continue;
            const bool owned = rules.keepOwners && fs::setOwner(*dir, step.uid, step.gid);
            if (rules.keepModes)
                fs::setMode(*dir, copyMode(step.mode, owned));
        }
    }

    // Beyond a handful of threads the file system's own locks take over.
    static constexpr int kMaxThreads = 8;

    const RestorePlan &plan;
    const RestoreRequest &r;
    const RestoreRoots &roots;
    const std::atomic<bool> &stop;
    PassLog &log;
    CopyRules rules;
    std::vector<const RestoreStep *> made;
    QSet<QByteArray> refusedFolders; // written before the files' threads start, read by them
};

} // namespace

RestorePlan planRestore(const RestoreRequest &request, const std::atomic<bool> &stop)
{
    RestorePlan plan;
    plan.request = request;
    const RestoreRoots roots = openRestoreRoots(request);
    if (roots.failed) {
        failPlan(plan, roots.reason, roots.path);
        return plan;
    }
    Planner planner(plan, roots.kept, stop);
    for (const QString &item : distinctItems(request.items)) {
        if (stop)
            break;
        planner.planItem(roots.point, roots.target, item);
    }
    if (stop)
        failPlan(plan, Reason::Other, QString());
    else if (planner.keptItems() == 0)
        failPlan(plan, Reason::NotKept, request.items.value(0));
    return plan;
}

PassReport runRestore(const RestorePlan &plan, const std::atomic<bool> &stop, PassLog::ProgressSink sink)
{
    const qint64 start = Clock::currentMSecsSinceEpoch() / 1000;
    // Opened again: what the places are now decides, not what they were when the plan was made.
    const RestoreRoots roots = plan.failed ? RestoreRoots() : openRestoreRoots(plan.request);
    if (plan.failed || roots.failed) {
        PassReport report;
        report.kind = PassKind::Restore;
        report.startTime = report.endTime = start;
        report.outcome = Outcome::Failed;
        report.failure = plan.failed ? plan.failure : restoreFailureSentence(roots.reason, roots.path, Language::Chinese);
        report.failureReason = plan.failed ? plan.failureReason : roots.reason;
        report.failurePath = plan.failed ? plan.failurePath : roots.path;
        return report;
    }
    PassLog log(PassKind::Restore, plan.request.target);
    if (sink)
        log.reportProgress(std::move(sink));
    log.beginPhase(Phase::Copying, plan.files, plan.bytes);
    Runner runner(plan, roots, stop, log);
    runner.run();

    const bool stopped = stop;
    PassReport report = log.finish(stopped);
    // The plan's items come first. Files skipped as chosen are listed but make no warning.
    QList<FailedItem> items = plan.left;
    for (const FailedItem &item : std::as_const(report.items)) {
        if (items.size() >= kFailedItemsKept)
            break;
        items.append(item);
    }
    report.items = items;
    report.failedCount += plan.leftCount;
    report.startTime = start;
    report.newItems = runner.written;
    report.changedItems = runner.replaced;
    report.deletedItems = 0;
    if (!stopped)
        report.outcome = plan.refusedCount + runner.refused > 0 ? Outcome::Warning : Outcome::Success;
    return report;
}
