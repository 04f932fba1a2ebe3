#include "engine/FileStamp.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#endif

// The toolkit's file information converts every time to local time, which reads the zone file
// each time; a walk asks for two times of every entry, so the times are read raw here.
PathStat statPath(const QString &path)
{
#if defined(Q_OS_LINUX)
    return statNativePath(QFile::encodeName(path));
#else
    PathStat s;
    const QFileInfo info(path);
    if (!info.exists())
        return s;
    s.exists = true;
    s.isDir = info.isDir();
    s.isFile = info.isFile();
    s.size = info.size();
    const QDateTime birth = info.birthTime();
    s.birthMSecs = birth.isValid() ? birth.toMSecsSinceEpoch() : info.metadataChangeTime().toMSecsSinceEpoch();
    s.modifiedMSecs = info.lastModified().toMSecsSinceEpoch();
    return s;
#endif
}

PathStat statNativePath(const QByteArray &path)
{
#if defined(Q_OS_LINUX)
    PathStat s;
    struct statx st;
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_CTIME, &st) != 0)
        return s;
    const auto msecs = [](const struct statx_timestamp &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    s.exists = true;
    s.isDir = S_ISDIR(st.stx_mode);
    s.isFile = S_ISREG(st.stx_mode);
    s.size = qint64(st.stx_size);
    s.birthMSecs = (st.stx_mask & STATX_BTIME) ? msecs(st.stx_btime) : msecs(st.stx_ctime);
    s.modifiedMSecs = msecs(st.stx_mtime);
    return s;
#else
    return statPath(QFile::decodeName(path));
#endif
}

FileStamp stampOf(const PathStat &stat)
{
    FileStamp s;
    s.createTime = qint32(stat.birthMSecs / 1000);
    s.editTime = qint32(stat.modifiedMSecs / 1000);
    s.fileSize = stat.isFile ? qint32(quint32(quint64(stat.size))) : 0;
    return s;
}

FileStamp fileStamp(const QString &path)
{
    return stampOf(statPath(path));
}
