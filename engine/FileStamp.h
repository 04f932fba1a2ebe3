#pragma once
#include <QByteArray>
#include <QString>

// The times and size measured for a path, as table main stores them.
struct FileStamp {
    qint32 createTime = 0; // birth time, whole seconds since the epoch
    qint32 editTime = 0;   // modification time, whole seconds
    qint32 fileSize = 0;   // a file's size cut to 32 bits; 0 for anything else
};

// What one status call tells of a path, links followed. Times in milliseconds since the epoch; the
// birth time is the status-change time where the file system keeps none, which stays put while the
// file is left alone.
struct PathStat {
    bool exists = false;
    bool isDir = false;
    bool isFile = false;
    qint64 size = 0;
    qint64 birthMSecs = 0;
    qint64 modifiedMSecs = 0;
};

PathStat statPath(const QString &path);
// The same for a path in the file system's own encoding.
PathStat statNativePath(const QByteArray &path);
FileStamp stampOf(const PathStat &stat);
FileStamp fileStamp(const QString &path);
