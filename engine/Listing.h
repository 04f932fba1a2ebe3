#pragma once
#include "engine/FileStamp.h"
#include "engine/ScanFilter.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

// Both lists of one walk of a tree, with the stamp of every path as the walk saw it and an index
// from path to position. files and dirs are what listFiles and listDirs give, in the same order.
struct SourceListing {
    QStringList files;
    QList<FileStamp> fileStamps;
    QHash<QString, int> fileIndex;
    QStringList dirs;
    QList<FileStamp> dirStamps;
    QHash<QString, int> dirIndex;
};

// dir + "/" + name in a string of exactly that length: a pass holds one such path per entry, and
// joining by appending would leave most of them with unused room.
QString childPath(const QString &dir, QStringView name);

// One walk of the tree below root through the filter: one listing and one status call per entry.
// A raised stop flag ends it early, with what it had found.
SourceListing walkTree(const QString &root, const ScanFilter &filter, const std::atomic<bool> *stop = nullptr);

// The walk's tests of one path, each asking the file system anew.
bool isExcludedFile(const QString &path, const ScanFilter &filter);
bool isTransientDir(const QString &path);
bool isTransientFile(const QString &path);
bool isUnreadable(const QString &path);

// One directory entry as the tests see it: its status (links followed), whether its name is hidden
// and whether it is a link.
struct EntryInfo {
    QString name;
    fs::PathStat stat;
    bool hidden = false;
    bool isLink = false;
};

EntryInfo entryInfo(const QString &path);

// The walk's tests on information already taken for path, without asking again.
bool isExcludedDirEntry(const QString &path, const EntryInfo &entry, const ScanFilter &filter);
bool isExcludedFileEntry(const QString &path, const EntryInfo &entry, const ScanFilter &filter);
