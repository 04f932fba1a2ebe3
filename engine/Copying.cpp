#include "engine/Copying.h"

#include "common/Paths.h"
#include "engine/Listing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <unistd.h>
#endif
#ifdef Q_OS_UNIX
#include <cstdio>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Pieces small enough that a stop is seen well within a second even on a slow disk.
constexpr qint64 kReadPiece = qint64(1) << 20;
constexpr qint64 kKernelPiece = qint64(16) << 20;

const QLatin1String kTempPrefix(".qinglan-");
const QLatin1String kTempSuffix(".part");
constexpr int kTempHashLength = 16;

// One fixed temporary name per destination, of fixed length whatever the destination's name: a
// copy cut off by a crash is overwritten by the next copy of the same file.
QString tempPathFor(const QString &dst)
{
    const int slash = int(dst.lastIndexOf(QLatin1Char('/')));
    const QByteArray hash = QCryptographicHash::hash(dst.mid(slash + 1).toUtf8(), QCryptographicHash::Md5).toHex();
    return dst.left(slash + 1) + kTempPrefix + QString::fromLatin1(hash.left(kTempHashLength)) + kTempSuffix;
}

bool renameOver(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(from).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(to).utf16()),
                       MOVEFILE_REPLACE_EXISTING);
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

enum class Pumped { Done, Failed, Unsupported };

#ifdef Q_OS_LINUX
// In-kernel copy (a reflink where the file system offers one): no content passes through here.
Pumped pumpInKernel(QFile &in, QFile &out, const std::atomic<bool> &stop)
{
    const qint64 expected = in.size();
    qint64 total = 0;
    for (;;) {
        if (stop)
            return Pumped::Failed;
        const ssize_t n = ::copy_file_range(in.handle(), nullptr, out.handle(), nullptr, size_t(kKernelPiece), 0);
        if (n > 0) {
            total += n;
            continue;
        }
        if (total == 0 && ((n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL
                                      || errno == EBADF))
                           || (n == 0 && expected > 0)))
            return Pumped::Unsupported;
        return n == 0 ? Pumped::Done : Pumped::Failed;
    }
}
#endif

Pumped pumpBuffered(QFile &in, QFile &out, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    QByteArray buffer(int(qBound(qint64(64) << 10, in.size(), kReadPiece)), Qt::Uninitialized);
    for (;;) {
        if (stop)
            return Pumped::Failed;
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return Pumped::Failed;
        if (n == 0)
            return Pumped::Done;
        if (out.write(buffer.constData(), n) != n)
            return Pumped::Failed;
        if (digest)
            digest->addData(QByteArrayView(buffer.constData(), n));
    }
}

bool pump(QFile &in, QFile &out, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
#ifdef Q_OS_LINUX
    if (!digest) {
        const Pumped p = pumpInKernel(in, out, stop);
        if (p != Pumped::Unsupported)
            return p == Pumped::Done;
    }
#endif
    return pumpBuffered(in, out, stop, digest) == Pumped::Done;
}

// Copies src to dst, telling the log when src is one it watches.
bool copyLogged(const QString &src, const QString &dst, const std::atomic<bool> &stop, CopyLog *log)
{
    const auto watched = log ? log->watched.constFind(src) : QHash<QString, bool>::const_iterator();
    if (!log || watched == log->watched.cend())
        return copyFileTo(src, dst, stop);
    QCryptographicHash hash(QCryptographicHash::Md5);
    const bool wantDigest = watched.value();
    if (!copyFileTo(src, dst, stop, wantDigest ? &hash : nullptr))
        return false;
    log->landed.insert(src, wantDigest ? QString::fromLatin1(hash.result().toHex()) : QString());
    return true;
}

// Leftovers of copies cut off by a crash are no backed-up data.
void removeStaleTemps(const QString &dir)
{
    const QStringList names = QDir(dir).entryList({kTempPrefix + QLatin1Char('*') + kTempSuffix},
                                                  QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : names) {
        if (isCopyTempName(name))
            QFile::remove(dir + QLatin1Char('/') + name);
    }
}

void copyTreeBelow(const QString &src, const QString &srcReal, const QString &dst, const ScanFilter &filter,
                   bool nested, const std::atomic<bool> &stop, CopyLog *log, VisitedDirs &visited)
{
    if (!nested && !isDir(dst))
        QDir().mkpath(dst);
    const QFileInfoList entries = QDir(src).entryInfoList(
        QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    QList<QPair<QString, QString>> pairs;
    bool dstReady = false;
    for (const QFileInfo &info : entries) {
        if (stop)
            return;
        const QString s = src + QLatin1Char('/') + info.fileName();
        const QString t = dst + QLatin1Char('/') + info.fileName();
        if (info.isDir()) {
            if (filter.active && isExcludedDirInfo(s, info, filter))
                continue;
            const QString real = visited.enter(info, srcReal);
            if (!real.isEmpty())
                copyTreeBelow(s, real, t, filter, true, stop, log, visited);
        } else if (info.isFile()) {
            if (filter.active && isExcludedFileInfo(s, info, filter))
                continue;
            if (!dstReady) {
                dstReady = isDir(dst) || QDir().mkpath(dst);
                removeStaleTemps(dst);
            }
            pairs.append({s, t});
        }
    }
    for (const auto &[s, t] : std::as_const(pairs)) {
        if (stop)
            return;
        copyLogged(s, t, stop, log);
    }
}

} // namespace

bool isCopyTempName(const QString &fileName)
{
    if (fileName.size() != kTempPrefix.size() + kTempHashLength + kTempSuffix.size()
        || !fileName.startsWith(kTempPrefix) || !fileName.endsWith(kTempSuffix))
        return false;
    for (int i = int(kTempPrefix.size()); i < kTempPrefix.size() + kTempHashLength; ++i) {
        const QChar c = fileName.at(i);
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

bool copyFileTo(const QString &src, const QString &dst, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const QString temp = tempPathFor(dst);
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    bool ok = pump(in, out, stop, digest);
    ok = ok && out.setPermissions(in.permissions());
    ok = ok && out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    out.close();
    ok = ok && out.error() == QFileDevice::NoError && renameOver(temp, dst);
    if (!ok)
        QFile::remove(temp);
    return ok;
}

void copyTree(const QString &src, const QString &dst, const ScanFilter &filter, bool nested,
              const std::atomic<bool> &stop, CopyLog *log)
{
    VisitedDirs visited;
    const QString real = visited.enterRoot(src);
    if (!real.isEmpty())
        copyTreeBelow(src, real, dst, filter, nested, stop, log, visited);
}

bool copyOneFile(const QString &src, const QString &srcRoot, const QString &dstRoot, const ScanFilter &filter,
                 const std::atomic<bool> &stop, CopyLog *log)
{
    if (stop || (filter.active && isExcludedFile(src, filter)))
        return false;
    const QString dst = dstRoot + src.mid(srcRoot.size());
    const QString dstDir = dst.left(dst.lastIndexOf(QLatin1Char('/')));
    if (!isDir(dstDir))
        QDir().mkpath(dstDir);
    return copyLogged(src, dst, stop, log);
}

void copyChanges(const TaskRecord &task, bool full, const PassResult &changes, const std::atomic<bool> &stop,
                 CopyLog *log)
{
    const ScanFilter filter = makeScanFilter(task);
    if (full) {
        copyTree(task.targetPath, task.savePath, filter, false, stop, log);
        return;
    }
    for (const QString &d : changes.newDirs) {
        if (stop)
            return;
        const QString dst = task.savePath + d.mid(task.targetPath.size());
        if (!isDir(dst))
            QDir().mkpath(dst);
    }
    for (const QStringList *list : {&changes.newFiles, &changes.changedFiles}) {
        for (const QString &f : *list) {
            if (stop)
                return;
            copyOneFile(f, task.targetPath, task.savePath, filter, stop, log);
        }
    }
}
