#pragma once
#include <QString>
#include <QStringList>
#include <atomic>

// What a task's versions take on disk.
struct VersionSpace {
    qint64 bytes = 0; // every file counted once, however many versions name it
    int versions = 0; // version folders found
};

// Adds up the disk space of the version folders names (folder names in saveDir, as table ver keeps
// them): files, folders and links, each file once whatever number of names it has among them.
// Never follows a link. Files shared as clones count in full in each version: the file systems
// that clone tell no cheap way of seeing which blocks are shared. Ends early on stop (the sum is
// then short).
VersionSpace measureVersionSpace(const QString &saveDir, const QStringList &names, const std::atomic<bool> &stop);
