/*
 * Narrows a file status to 32-bit seconds and size.
 */
#include "engine/FileStamp.h"

FileStamp stampOf(const fs::Status &stat)
{
    FileStamp s;
    s.createTime = qint32(fs::msecsOf(stat.birthNs) / 1000);
    s.editTime = qint32(fs::msecsOf(stat.modifiedNs) / 1000);
    // Keeps the low 32 bits: 3 GiB becomes -1073741824.
    s.fileSize = stat.type == fs::Type::File ? qint32(quint32(quint64(stat.size))) : 0;
    return s;
}

FileStamp fileStamp(const QString &path)
{
    return stampOf(fs::statPath(path));
}
