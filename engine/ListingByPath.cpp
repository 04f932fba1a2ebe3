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
    return walkTree(dir, filter).dirs;
}

QStringList listFiles(const QString &dir, const ScanFilter &filter)
{
    return walkTree(dir, filter).files;
}

bool isExcludedDir(const QString &path, const ScanFilter &filter)
{
    return isExcludedDirEntry(path, entryInfo(path), filter);
}
