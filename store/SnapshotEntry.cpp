/*
 * Turns a snapshot row held as a struct into named column values; the type is kept as a flag and
 * spelled out as text only on request.
 */
#include "store/SnapshotEntry.h"

QString SnapshotEntry::type() const
{
    return isFile ? QStringLiteral("file") : QStringLiteral("dir");
}

QVariantMap SnapshotEntry::toMap() const
{
    QVariantMap row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("path"), path);
    row.insert(QStringLiteral("type"), type());
    row.insert(QStringLiteral("createTime"), createTime);
    row.insert(QStringLiteral("editTime"), editTime);
    row.insert(QStringLiteral("fileSize"), fileSize);
    row.insert(QStringLiteral("md5"), md5);
    return row;
}
