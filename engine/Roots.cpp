/*
 * Opens the root folders of a task and decides whether a pass has to stop before it changes
 * anything. A path that names a server goes to the remote, any other to the local file system,
 * where opening a task folder also checks who owns the links on the way. passFailure opens the
 * copy folder itself but judges the source by a tree passed in, so the source must be walked
 * first.
 */
#include "engine/Roots.h"

#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "engine/RemoteRoots.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"
#include "remote/SftpUrl.h"

#include <QDir>

namespace {

// Whether anything at all stands in the open folder.
bool holdsItems(const fs::Dir &dir)
{
    bool any = false;
    fs::readNames(dir, [&any](QByteArrayView, fs::Type) { any = true; });
    return any;
}

} // namespace

bool isUsableRoot(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}

std::optional<RootFailure> passFailure(const PassPlan &plan, const SourceTree &source, bool snapshotHasRows,
                                      bool firstPass)
{
    const QString &sourceRoot = plan.task.targetPath;
    const QString &copyRoot = plan.task.savePath;
    QString unreachable;
    const fs::Dir copy = openRoot(copyRoot, plan.remote.get(), &unreachable);
    // Only a server that could not be reached leaves a text here; a folder that is simply not
    // there falls to the next test.
    if (!unreachable.isEmpty())
        return RootFailure{Reason::NoConnection, copyRoot + QStringLiteral("（") + unreachable + QStringLiteral("）")};
    if (!copy.isOpen() && (!firstPass || remote::isRemotePath(copyRoot)))
        return RootFailure{Reason::CopyMissing, copyRoot};
    const bool copyHoldsItems = copy.isOpen() && holdsItems(copy);
    if (copy.isOpen() && !copyHoldsItems && snapshotHasRows && !firstPass)
        return RootFailure{Reason::CopyEmpty, copyRoot};
    if (!source.rootListed())
        return RootFailure{Reason::SourceMissing, sourceRoot};
    // Counting before filters keeps a source whose entries are all filtered out from looking
    // empty. With no rows and no items in the copy there is nothing to lose, so an empty source
    // may go on.
    if (source.rootEntriesBeforeFilters() == 0 && (snapshotHasRows || copyHoldsItems))
        return RootFailure{Reason::SourceEmpty, sourceRoot};
    return std::nullopt;
}

fs::Dir openRoot(const QString &path, RemoteRoots *remote, QString *why)
{
    // Cleared first, so a text from an earlier call is not taken for the reason of this one.
    if (why)
        why->clear();
    // An sftp text never reaches the local file system, malformed or not.
    if (remote::isRemotePath(path))
        return remote ? remote->open(path, why) : fs::Dir();
    return fs::openFolder(fs::encodePath(path));
}

TaskFolder openTaskFolder(const QString &path, RemoteRoots *remote)
{
    TaskFolder out;
    if (remote::isRemotePath(path)) {
        out.dir = openRoot(path, remote, &out.unreachable);
        return out;
    }
    // Returns with dir closed and both texts empty, which openRestoreRoots reports as a missing
    // folder.
    if (!isUsableRoot(path))
        return out;
    QByteArray foreign;
    out.dir = fs::openFolderTrusting(fs::encodePath(path), currentUserId(), &foreign);
    if (!foreign.isEmpty())
        out.foreignLink = fs::decodePath(foreign);
    return out;
}
