#include "engine/ListingByPath.h"

#include "engine/Listing.h"

#include <QDir>

QStringList listEntries(const QString &dir)
{
    // NoSort would fall back to the folder object's own sorting by name; the walk goes by the
    // file system's order.
    return QDir(dir).entryList(QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
}

QStringList listDirs(const QString &dir, const ScanFilter &filter)
{
    return walkTree(dir, filter).dirPaths();
}

QStringList listFiles(const QString &dir, const ScanFilter &filter)
{
    return walkTree(dir, filter).filePaths();
}

bool isExcludedDir(const QString &path, const ScanFilter &filter)
{
    if (isTransientDir(path))
        return true;
    if (filter.excludedDirs.contains(path))
        return true;
    if (filter.excludeHidden && path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).startsWith(QLatin1Char('.')))
        return true;
    return filter.excludeSub;
}
