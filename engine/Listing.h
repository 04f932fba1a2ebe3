#pragma once
#include "engine/ScanFilter.h"

#include <QString>
#include <QStringList>

// Names of a directory's entries (files, directories, hidden ones), in file-system order.
QStringList listEntries(const QString &dir);
// Absolute paths of every directory below dir, pre-order, through the filter.
QStringList listDirs(const QString &dir, const ScanFilter &filter);
// Absolute paths of every file below dir: those directly in dir, then those of each listed directory.
QStringList listFiles(const QString &dir, const ScanFilter &filter);

bool isExcludedDir(const QString &path, const ScanFilter &filter);
bool isExcludedFile(const QString &path, const ScanFilter &filter);
bool isTransientDir(const QString &path);
bool isTransientFile(const QString &path);
bool isUnreadable(const QString &path);
