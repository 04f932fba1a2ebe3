#include "engine/Copying.h"

#include "common/Paths.h"
#include "engine/CopyingPool.h"
#include "engine/Listing.h"
#include "engine/Roots.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

#ifdef Q_OS_UNIX
// Closes its descriptor when it goes.
struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool writeAll(int fd, const char *data, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= w;
    }
    return true;
}

enum class Pumped { Done, Failed, Unsupported };

#ifdef Q_OS_LINUX
// In-kernel copy (a reflink where the file system offers one): no content passes through here.
Pumped pumpInKernel(int in, int out, qint64 expected, const std::atomic<bool> &stop)
{
    qint64 total = 0;
    for (;;) {
        if (stop)
            return Pumped::Failed;
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(kKernelPiece), 0);
        if (n > 0) {
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Some file systems refuse, and some older kernels report nothing copied across file
        // systems; the plain loop then does the work from the start.
        if (total == 0 && ((n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL
                                      || errno == EBADF))
                           || (n == 0 && expected > 0)))
            return Pumped::Unsupported;
        return n == 0 ? Pumped::Done : Pumped::Failed;
    }
}
#endif

bool pumpBuffered(int in, int out, qint64 expected, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    QByteArray buffer(int(qBound(qint64(64) << 10, expected, kReadPiece)), Qt::Uninitialized);
    for (;;) {
        if (stop)
            return false;
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(out, buffer.constData(), n))
            return false;
        if (digest)
            digest->addData(QByteArrayView(buffer.constData(), n));
    }
}

#ifdef Q_OS_LINUX
// A file without a name in the folder of path: it gets one only once complete, so a half copy is
// never seen under any name, and one cut off by a crash or a kill leaves nothing behind. -1 where
// the file system offers no such files.
int openUnnamed(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    return ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

enum class Named { Done, Taken, Failed };

// Gives the unnamed file fd the name path, which must be free: Taken when something stands there.
Named nameUnnamed(int fd, const QByteArray &path)
{
    if (::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0)
        return Named::Done;
    if (errno == EEXIST)
        return Named::Taken;
    // Naming a descriptor directly takes a privilege; its entry under /proc takes none.
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0)
        return Named::Done;
    return errno == EEXIST ? Named::Taken : Named::Failed;
}
#endif

// The content, permissions and times of the open regular file in go to the new file out.
bool copyOpenFile(int in, const struct stat &st, int out, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    bool ok = false;
#ifdef Q_OS_LINUX
    const Pumped p = digest ? Pumped::Unsupported : pumpInKernel(in, out, qint64(st.st_size), stop);
    ok = p == Pumped::Unsupported ? pumpBuffered(in, out, qint64(st.st_size), stop, digest) : p == Pumped::Done;
#else
    ok = pumpBuffered(in, out, qint64(st.st_size), stop, digest);
#endif
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0;
}
#else
bool copyOpenFile(QFile &in, QFile &out, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    QByteArray buffer(int(qBound(qint64(64) << 10, in.size(), kReadPiece)), Qt::Uninitialized);
    for (;;) {
        if (stop)
            return false;
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            return false;
        if (digest)
            digest->addData(QByteArrayView(buffer.constData(), n));
    }
    return out.setPermissions(in.permissions())
        && out.setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
}
#endif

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

// Makes dir, at or below root, a real directory: a link standing on the way is replaced by a folder,
// so that a copy never writes through it into whatever it points at.
bool makeRealDir(const QString &root, const QString &dir)
{
    if (!isDir(root) && !QDir().mkpath(root))
        return false;
    for (qsizetype pos = root.size(); pos < dir.size();) {
        qsizetype next = dir.indexOf(QLatin1Char('/'), pos + 1);
        if (next < 0)
            next = dir.size();
        const QString part = dir.left(next);
        const QFileInfo info(part);
        const bool isLink = info.isSymLink();
        if (isLink)
            QFile::remove(part);
        if ((isLink || !info.isDir()) && !QDir().mkdir(part))
            return false;
        pos = next;
    }
    return true;
}

// The destination of src below dstRoot, its folder made; empty when src is excluded or the
// folder cannot be made.
QString preparedDestination(const QString &src, const QString &srcRoot, const QString &dstRoot,
                            const ScanFilter &filter)
{
    if (filter.active && isExcludedFile(src, filter))
        return QString();
    const QString dst = dstRoot + src.mid(srcRoot.size());
    if (!makeRealDir(dstRoot, dst.left(dst.lastIndexOf(QLatin1Char('/')))))
        return QString();
    return dst;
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
    const QString temp = tempPathFor(dst);
#ifdef Q_OS_UNIX
    // Non-blocking, so that a pipe put in the file's place cannot hang the copy.
    const Fd in{::open(QFile::encodeName(src).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat st;
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QByteArray tempName = QFile::encodeName(temp);
#ifdef Q_OS_LINUX
    const QByteArray dstName = QFile::encodeName(dst);
    {
        const Fd out{openUnnamed(dstName)};
        if (out.fd >= 0) {
            if (!copyOpenFile(in.fd, st, out.fd, stop, digest))
                return false;
            const Named named = nameUnnamed(out.fd, dstName);
            if (named != Named::Taken)
                return named == Named::Done;
            // Something stands at dst: the complete copy takes the temporary name and replaces it.
            ::unlink(tempName.constData());
            if (nameUnnamed(out.fd, tempName) != Named::Done)
                return false;
            if (renameOver(temp, dst))
                return true;
            ::unlink(tempName.constData());
            return false;
        }
    }
#endif
    bool ok;
    {
        const Fd out{::open(tempName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        if (out.fd < 0)
            return false;
        ok = copyOpenFile(in.fd, st, out.fd, stop, digest);
    }
#else
    QFile in(src);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    bool ok = copyOpenFile(in, out, stop, digest);
    out.close();
    ok = ok && out.error() == QFileDevice::NoError;
#endif
    ok = ok && renameOver(temp, dst);
    if (!ok)
        QFile::remove(temp);
    return ok;
}

void copyTree(const QString &src, const QString &dst, const ScanFilter &filter, bool nested,
              const std::atomic<bool> &stop, CopyLog *log)
{
    if (!isUsableRoot(src) || !isUsableRoot(dst))
        return;
    if (!nested && !isDir(dst))
        QDir().mkpath(dst);
    // The walk tests every entry through the filter again, and lists a folder's files together.
    const SourceListing listing = walkTree(src, filter, &stop);
    CopyingPool pool(stop, log);
    QString readyDir;
    for (const QString &s : listing.files) {
        if (stop)
            return;
        const QString t = dst + s.mid(src.size());
        const QString tDir = t.left(t.lastIndexOf(QLatin1Char('/')));
        if (tDir != readyDir) {
            if (!makeRealDir(dst, tDir))
                continue;
            removeStaleTemps(tDir);
            readyDir = tDir;
        }
        pool.add(s, t);
    }
}

bool copyOneFile(const QString &src, const QString &srcRoot, const QString &dstRoot, const ScanFilter &filter,
                 const std::atomic<bool> &stop, CopyLog *log)
{
    if (stop || !isUsableRoot(srcRoot) || !isUsableRoot(dstRoot))
        return false;
    const QString dst = preparedDestination(src, srcRoot, dstRoot, filter);
    if (dst.isEmpty())
        return false;
    return copyLogged(src, dst, stop, log);
}

void copyChanges(const TaskRecord &task, bool full, const ChangeSets &changes, const std::atomic<bool> &stop,
                 CopyLog *log)
{
    if (!isUsableRoot(task.targetPath) || !isUsableRoot(task.savePath))
        return;
    const ScanFilter filter = makeScanFilter(task);
    if (full) {
        copyTree(task.targetPath, task.savePath, filter, false, stop, log);
        return;
    }
    for (const QString &d : changes.newDirs) {
        if (stop)
            return;
        makeRealDir(task.savePath, task.savePath + d.mid(task.targetPath.size()));
    }
    CopyingPool pool(stop, log);
    for (const QStringList *list : {&changes.newFiles, &changes.changedFiles}) {
        for (const QString &f : *list) {
            if (stop)
                return;
            const QString dst = preparedDestination(f, task.targetPath, task.savePath, filter);
            if (!dst.isEmpty())
                pool.add(f, dst);
        }
    }
}
