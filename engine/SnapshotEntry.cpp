/*
 * Converts snapshot rows to and from maps keyed by column name, and reduces a path's times and
 * size to the stamp that rows store; fileStamp goes through stampOf, which gets its creation time
 * from birthMSecs.
 */
#include "engine/SnapshotEntry.h"

#include <QDateTime>
#include <QFileInfo>

QVariantMap SnapshotEntry::toMap() const
{
    QVariantMap row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("path"), path);
    row.insert(QStringLiteral("type"), type);
    row.insert(QStringLiteral("createTime"), createTime);
    row.insert(QStringLiteral("editTime"), editTime);
    row.insert(QStringLiteral("fileSize"), fileSize);
    row.insert(QStringLiteral("md5"), md5);
    return row;
}

SnapshotEntry SnapshotEntry::fromMap(const QVariantMap &row)
{
    // A key absent from the map reads as 0 or an empty string, without an error.
    SnapshotEntry e;
    e.id = row.value(QStringLiteral("id")).toLongLong();
    e.path = row.value(QStringLiteral("path")).toString();
    e.type = row.value(QStringLiteral("type")).toString();
    e.createTime = row.value(QStringLiteral("createTime")).toLongLong();
    e.editTime = row.value(QStringLiteral("editTime")).toLongLong();
    e.fileSize = row.value(QStringLiteral("fileSize")).toLongLong();
    e.md5 = row.value(QStringLiteral("md5")).toString();
    return e;
}

qint64 birthMSecs(const QFileInfo &info)
{
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth.toMSecsSinceEpoch() : info.metadataChangeTime().toMSecsSinceEpoch();
}

FileStamp stampOf(const QFileInfo &info)
{
    FileStamp s;
    // Divides in 64 bits before narrowing, so 1999 ms gives 1.
    s.createTime = qint32(birthMSecs(info) / 1000);
    s.editTime = qint32(info.lastModified().toMSecsSinceEpoch() / 1000);
    // Keeps the low 32 bits, read as signed: 3221225472 bytes become -1073741824, and 4294967301
    // become 5.
    s.fileSize = info.isFile() ? qint32(quint32(quint64(info.size()))) : 0;
    return s;
}

FileStamp fileStamp(const QString &path)
{
    return stampOf(QFileInfo(path));
}
