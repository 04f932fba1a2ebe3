#pragma once
#include "platform/FileSystem.h"

#include <QString>

// The times and size measured for a path, as table main stores them.
struct FileStamp {
    qint32 createTime = 0; // birth time, whole seconds since the epoch
    qint32 editTime = 0;   // modification time, whole seconds
    qint32 fileSize = 0;   // a file's size cut to 32 bits; 0 for anything else
};

// The stamp of a status already taken.
FileStamp stampOf(const fs::Status &stat);
// The stamp of path as one status call finds it now.
FileStamp fileStamp(const QString &path);
