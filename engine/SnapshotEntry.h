#pragma once
#include <QString>
#include <QVariantMap>

class QFileInfo;

// One row of a task's snapshot table main. Kept compact: a pass holds one per source path.
struct SnapshotEntry {
    qint64 id = 0;
    QString path;
    QString type; // "file" or "dir"
    qint64 createTime = 0;
    qint64 editTime = 0;
    qint64 fileSize = 0;
    QString md5; // empty and NULL both read as empty

    // The row as a map from column name to value, as a query of the row gives it.
    QVariantMap toMap() const;
    static SnapshotEntry fromMap(const QVariantMap &row);
};

// The times and size measured for a path, as table main stores them.
struct FileStamp {
    qint32 createTime = 0; // birth time, whole seconds since the epoch
    qint32 editTime = 0;   // modification time, whole seconds
    qint32 fileSize = 0;   // a file's size cut to 32 bits; 0 for anything else
};

// The stamp of a path whose information is at hand (no further file-system call when it is cached).
FileStamp stampOf(const QFileInfo &info);
FileStamp fileStamp(const QString &path);

// Birth time in milliseconds since the epoch; where the file system keeps none, the status-change
// time, which stays put while the file is left alone.
qint64 birthMSecs(const QFileInfo &info);
