#include "engine/Roots.h"

#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"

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
    const fs::Dir copy = fs::openFolder(fs::encodePath(copyRoot));
    if (!copy.isOpen() && !firstPass)
        return RootFailure{Reason::CopyMissing, copyRoot};
    const bool copyHoldsItems = copy.isOpen() && holdsItems(copy);
    if (copy.isOpen() && !copyHoldsItems && snapshotHasRows && !firstPass)
        return RootFailure{Reason::CopyEmpty, copyRoot};
    if (!source.rootListed())
        return RootFailure{Reason::SourceMissing, sourceRoot};
    if (source.rootEntriesBeforeFilters() == 0 && (snapshotHasRows || copyHoldsItems))
        return RootFailure{Reason::SourceEmpty, sourceRoot};
    return std::nullopt;
}

TaskFolder openTaskFolder(const QString &path)
{
    TaskFolder out;
    if (!isUsableRoot(path))
        return out;
    QByteArray foreign;
    out.dir = fs::openFolderTrusting(fs::encodePath(path), currentUserId(), &foreign);
    if (!foreign.isEmpty())
        out.foreignLink = fs::decodePath(foreign);
    return out;
}
