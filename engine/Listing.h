#pragma once
#include "engine/ScanFilter.h"
#include "engine/FileStamp.h"
#include "store/SnapshotEntry.h"

#include <QHash>
#include <QList>
#include <QSet>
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

// One directory entry as the tests see it: its status (links followed), whether its name is hidden
// and whether it is a link.
struct EntryInfo {
    QString name;
    PathStat stat;
    bool hidden = false;
    bool isLink = false;
};

EntryInfo entryInfo(const QString &path);
// The entries of a directory that are files or folders (links followed), in the order listEntries
// gives, with one status call each.
QList<EntryInfo> readEntries(const QString &dir);

// The same tests on information already taken for path, without asking again.
bool isExcludedDirEntry(const QString &path, const EntryInfo &entry, const ScanFilter &filter);
bool isExcludedFileEntry(const QString &path, const EntryInfo &entry, const ScanFilter &filter);

// The real directories a walk has entered, so that a link leading back into the tree never makes
// the walk enter one of them again.
class VisitedDirs
{
public:
    // The real path of the top directory, or empty when it cannot be resolved.
    QString enterRoot(const QString &root);
    // Enters the directory at path (an entry of the directory whose real path is parentReal): its
    // real path, or empty when it was entered before in this walk.
    QString enter(const QString &path, const EntryInfo &entry, const QString &parentReal);

private:
    QSet<QString> seen;
};
