#include "engine/Redundancy.h"

#include "common/Paths.h"
#include "engine/ItemListing.h"
#include "engine/RemoveTree.h"
#include "engine/Roots.h"
#include "platform/Trash.h"

#include <QFileInfo>
#include <QSet>

namespace {

// True when a folder above path (below the copy folder) is itself redundant. Every listed path
// begins with the copy folder exactly as written, so its ancestors are found by cutting at "/".
bool hasRedundantAncestor(const QString &path, int rootLength, const QSet<QString> &redundantDirs)
{
    for (int cut = path.lastIndexOf(QLatin1Char('/')); cut > rootLength;
         cut = path.lastIndexOf(QLatin1Char('/'), cut - 1)) {
        if (redundantDirs.contains(path.left(cut)))
            return true;
    }
    return false;
}

} // namespace

void handleRedundant(const TaskRecord &task, const QStringList &sourceFiles, const QStringList &sourceDirs)
{
    const TaskSetting::Redundance &mode = task.setting.redundance;
    if (mode.notDel || (!mode.atOnce && !mode.recycle))
        return;
    const QString &copyRoot = task.savePath;
    const QString &sourceRoot = task.targetPath;
    // A source that is not there (a drive unplugged, a share offline) lists nothing; taking that
    // for "everything was deleted" would empty the whole copy folder.
    if (!isUsableRoot(copyRoot) || !isUsableRoot(sourceRoot) || !isDir(copyRoot) || !isDir(sourceRoot) || !QFileInfo(sourceRoot).isReadable())
        return;

    const ItemListing listing = listItems(copyRoot);

    const QSet<QString> sourceFileSet(sourceFiles.cbegin(), sourceFiles.cend());
    const QSet<QString> sourceDirSet(sourceDirs.cbegin(), sourceDirs.cend());
    const int rootLength = int(copyRoot.size());
    auto counterpart = [&](const QString &copyPath) { return sourceRoot + copyPath.mid(rootLength); };

    QStringList redundantFiles;
    for (const QString &f : std::as_const(listing.files))
        if (!sourceFileSet.contains(counterpart(f)))
            redundantFiles.append(f);
    QStringList redundantDirs;
    for (const QString &d : std::as_const(listing.dirs))
        if (!sourceDirSet.contains(counterpart(d)))
            redundantDirs.append(d);

    // Only the outermost redundant folders, and only the files outside all of them, are handled: a
    // deleted source folder costs one removal (or one trash item), whatever it held.
    const QSet<QString> redundantDirSet(redundantDirs.cbegin(), redundantDirs.cend());
    QStringList outerDirs;
    for (const QString &d : std::as_const(redundantDirs))
        if (!hasRedundantAncestor(d, rootLength, redundantDirSet))
            outerDirs.append(d);
    QStringList looseFiles;
    for (const QString &f : std::as_const(redundantFiles))
        if (!hasRedundantAncestor(f, rootLength, redundantDirSet))
            looseFiles.append(f);

    const QStringList items = looseFiles + outerDirs;
    for (const QString &item : items) {
        if (mode.atOnce)
            removeTree(item);
        else
            moveToTrash(item);
    }
}
