#include "engine/FileStamp.h"

FileStamp stampOf(const fs::PathStat &stat)
{
    FileStamp s;
    s.createTime = qint32(stat.birthMSecs / 1000);
    s.editTime = qint32(stat.modifiedMSecs / 1000);
    s.fileSize = stat.isFile ? qint32(quint32(quint64(stat.size))) : 0;
    return s;
}

FileStamp fileStamp(const QString &path)
{
    return stampOf(fs::statPath(path));
}

FileStamp stampOf(const fs::Status &stat)
{
    FileStamp s;
    s.createTime = qint32(stat.birthMSecs / 1000);
    s.editTime = qint32(stat.modifiedMSecs / 1000);
    s.fileSize = stat.type == fs::Type::File ? qint32(quint32(quint64(stat.size))) : 0;
    return s;
}
