#pragma once
#include "engine/ScanFilter.h"

#include <QString>
#include <QStringList>

// The per-path forms of the walk and of its tests, one listing or one status call at a time. The pass
// itself uses walkTree (engine/Listing.h), which gives the same lists in one walk; these stay as the
// plain statement of what that walk is, and are checked against it.

// Names of a directory's entries (files, directories, hidden ones), in file-system order.
QStringList listEntries(const QString &dir);
// Absolute paths of every directory below dir, pre-order, through the filter.
QStringList listDirs(const QString &dir, const ScanFilter &filter);
// Absolute paths of every file below dir: those directly in dir, then those of each listed directory.
QStringList listFiles(const QString &dir, const ScanFilter &filter);

// Whether the walk leaves out the directory at path (with everything below it).
bool isExcludedDir(const QString &path, const ScanFilter &filter);
