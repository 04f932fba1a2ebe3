#include "engine/Roots.h"

#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "platform/FileSystem.h"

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

QString passFailure(const PassPlan &plan, const SourceTree &source, bool snapshotHasRows, bool firstPass)
{
    const QString &sourceRoot = plan.task.targetPath;
    const QString &copyRoot = plan.task.savePath;
    const fs::Dir copy = fs::openFolder(fs::encodePath(copyRoot));
    if (!copy.isOpen() && !firstPass)
        return QStringLiteral("备份文件夹不存在或无法打开（移动硬盘是否已拔出？）：%1。本次备份没有做任何更改。").arg(copyRoot);
    const bool copyHoldsItems = copy.isOpen() && holdsItems(copy);
    if (copy.isOpen() && !copyHoldsItems && snapshotHasRows && !firstPass)
        return QStringLiteral("备份文件夹是空的，而上次备份记录了文件（移动硬盘是否换过或未挂载？）：%1。本次备份没有做任何更改。")
            .arg(copyRoot);
    if (!source.rootListed())
        return QStringLiteral("源文件夹不存在或无法读取（移动硬盘是否已拔出？）：%1。本次备份没有做任何更改。").arg(sourceRoot);
    if (source.rootEntriesBeforeFilters() == 0 && (snapshotHasRows || copyHoldsItems))
        return QStringLiteral("源文件夹是空的，而备份中已有文件（移动硬盘是否未挂载，或文件夹被移走？）：%1。本次备份没有做任何更改。")
            .arg(sourceRoot);
    return QString();
}
