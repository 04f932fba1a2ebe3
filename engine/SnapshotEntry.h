#pragma once
#include <QString>
#include <QVariantMap>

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
};
