#include "engine/RestoreRoots.h"

#include "common/Paths.h"
#include "engine/RemoteRoots.h"
#include "engine/Restore.h"
#include "engine/Roots.h"
#include "remote/SftpUrl.h"

#include <QFileInfo>

namespace {

RestoreRoots failedWith(Reason reason, const QString &path)
{
    RestoreRoots roots;
    roots.failed = true;
    roots.reason = reason;
    roots.path = path;
    return roots;
}

// The point's folder: a version's folder is one name inside the task's version folder, which is
// reached as the copy folder is.
TaskFolder openPoint(const RestorePoint &point)
{
    if (point.isCopy())
        return openTaskFolder(point.root, point.remote.get());
    TaskFolder versions =
        openTaskFolder(point.root.left(point.root.size() - point.versionName.size() - 1), point.remote.get());
    versions.dir = fs::openFolderAt(versions.dir, fs::encodeName(point.versionName), fs::Follow::Never);
    return versions;
}

bool holdsItems(const fs::Dir &dir)
{
    bool any = false;
    fs::readNames(dir, [&any](QByteArrayView, fs::Type) { any = true; });
    return any;
}

// True when folder, by its path with links resolved or by its identity, is one of roots or lies
// inside one of them.
bool insideKeptRoot(const QString &folder, const QStringList &roots)
{
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        const QString r = QFileInfo(root).canonicalFilePath();
        if (!resolved.isEmpty() && !r.isEmpty() && isInside(r, resolved, false))
            return true;
        if (fs::liesWithin(folder, root))
            return true;
    }
    return false;
}

// The roots of this machine among roots: a folder on a server never holds a local target.
QStringList localRoots(const QStringList &roots)
{
    QStringList out;
    for (const QString &root : roots) {
        if (!remote::isRemotePath(root))
            out.append(root);
    }
    return out;
}

} // namespace

RestoreRoots openRestoreRoots(const RestoreRequest &request)
{
    TaskFolder point = openPoint(request.point);
    if (!point.foreignLink.isEmpty())
        return failedWith(Reason::ForeignLink, point.foreignLink);
    if (!point.dir.isOpen()) {
        const QString why = point.unreachable.isEmpty() ? QString() : QStringLiteral("（") + point.unreachable + QStringLiteral("）");
        return failedWith(point.unreachable.isEmpty() ? Reason::PointMissing : Reason::NoConnection,
                          request.point.root + why);
    }
    TaskFolder target = openTaskFolder(request.target);
    if (!target.foreignLink.isEmpty())
        return failedWith(Reason::ForeignLink, target.foreignLink);
    if (!target.dir.isOpen())
        return failedWith(Reason::TargetMissing, request.target);
    RestoreRoots roots;
    const QStringList kept = localRoots(request.keptRoots);
    roots.kept = FencedFolders::of(kept);
    if (insideKeptRoot(request.target, kept) || isKeptFolder(target.dir, roots.kept))
        return failedWith(Reason::TargetInBackup, request.target);
    if (request.keepPaths && !holdsItems(target.dir) && holdsItems(point.dir))
        return failedWith(Reason::SourceEmpty, request.target);
    roots.point = std::move(point.dir);
    roots.target = std::move(target.dir);
    return roots;
}

bool isKeptFolder(const fs::Dir &dir, const FencedFolders &kept)
{
    fs::Status st;
    return fs::statOf(dir, st) && kept.contains(st.dev, st.ino);
}
