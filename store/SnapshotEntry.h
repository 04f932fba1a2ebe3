#pragma once
#include <QString>
#include <QVariantMap>

// One row of a task's snapshot table main. Kept compact: a pass holds one per source path.
struct SnapshotEntry {
    qint64 id = 0;
    QString path;
    qint64 createTime = 0;
    qint64 editTime = 0;
    qint64 fileSize = 0;
    QString md5; // empty and NULL both read as empty
    bool isFile = false; // type "file"; a row of any other type is taken for a directory row

    // "file" or "dir".
    QString type() const;

    // The row as a map from column name to value, as a query of the row gives it.
    QVariantMap toMap() const;
};
