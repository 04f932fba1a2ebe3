// The Linux half of the file-system calls: plain system calls on the file system's own bytes.
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pieces small enough that a stop is seen well within a second even on a slow disk.
constexpr qint64 kReadPiece = qint64(1) << 20;
constexpr qint64 kKernelPiece = qint64(16) << 20;

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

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

} // namespace

namespace fs {

// A descriptor, and for a file opened by openSource its status as the open found it.
struct File::Handle {
    int fd = -1;
    struct stat st = {};
};

File::File() = default;
File::File(std::unique_ptr<Handle> handle) : h(std::move(handle)) {}
File::File(File &&other) noexcept = default;
File &File::operator=(File &&other) noexcept = default;

File::~File()
{
    if (h && h->fd >= 0)
        ::close(h->fd);
}

namespace {

File fileOf(int fd, const struct stat &st = {})
{
    if (fd < 0)
        return File();
    auto handle = std::make_unique<File::Handle>();
    handle->fd = fd;
    handle->st = st;
    return File(std::move(handle));
}

} // namespace

QByteArray encodePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString decodePath(QByteArrayView path)
{
    // What QFile::decodeName does, without a copy of the bytes first.
    return QString::fromLocal8Bit(path);
}

PathStat statPath(const QByteArray &path)
{
    PathStat s;
    struct statx st;
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME | STATX_CTIME, &st) != 0)
        return s;
    const auto msecs = [](const struct statx_timestamp &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    s.isDir = S_ISDIR(st.stx_mode);
    s.isFile = S_ISREG(st.stx_mode);
    s.size = qint64(st.stx_size);
    s.birthMSecs = (st.stx_mask & STATX_BTIME) ? msecs(st.stx_btime) : msecs(st.stx_ctime);
    s.modifiedMSecs = msecs(st.stx_mtime);
    return s;
}

PathStat statPath(const QString &path)
{
    return statPath(encodePath(path));
}

bool opensForReading(const QByteArray &path)
{
    // Non-blocking, so that a pipe put in the file's place cannot hang the walk.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void readFolder(const QByteArray &dir, const std::function<void(const FolderEntry &entry)> &visit)
{
    // The folder listing itself tells names, hidden names and links; only the status is asked for,
    // through one path buffer for the whole folder. Entries that are neither files nor folders are
    // left out by their status.
    DIR *listing = ::opendir(dir.constData());
    if (!listing)
        return;
    QByteArray path = dir + '/';
    const qsizetype base = path.size();
    while (const dirent *e = ::readdir(listing)) {
        const char *name = e->d_name;
        if (isDotOrDotDot(name))
            continue;
        path.truncate(base);
        path.append(name);
        bool link = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            link = ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
        }
        const PathStat stat = statPath(path);
        if (stat.isDir || stat.isFile)
            visit(FolderEntry{QByteArrayView(name), stat, name[0] == '.', link});
    }
    ::closedir(listing);
}

void readItems(const QByteArray &dir, const std::function<void(QByteArrayView name, ItemKind kind)> &visit)
{
    DIR *listing = ::opendir(dir.constData());
    if (!listing)
        return;
    QByteArray path = dir + '/';
    const qsizetype base = path.size();
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (isDotOrDotDot(name))
            continue;
        path.truncate(base);
        path.append(name);
        // The type from the listing; the file system is asked only where it does not tell, and for
        // a link, where it leads.
        unsigned char type = entry->d_type;
        struct stat st;
        if (type == DT_UNKNOWN) {
            if (::lstat(path.constData(), &st) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        ItemKind kind = ItemKind::File;
        if (type == DT_DIR)
            kind = ItemKind::Folder;
        else if (type == DT_LNK && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            kind = ItemKind::FolderLink;
        visit(QByteArrayView(name), kind);
    }
    ::closedir(listing);
}

bool isLink(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool readLink(const QByteArray &path, QByteArray &target)
{
    target = QByteArray(4096, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
        return false;
    target.truncate(n);
    return true;
}

bool makeLink(const QByteArray &target, const QByteArray &path)
{
    return ::symlink(target.constData(), path.constData()) == 0;
}

bool removeFile(const QByteArray &path)
{
    return ::unlink(path.constData()) == 0;
}

bool renameOver(const QByteArray &from, const QByteArray &to)
{
    return std::rename(from.constData(), to.constData()) == 0;
}

File openSource(const QByteArray &path)
{
    // Non-blocking, so that a pipe put in the file's place cannot hang the copy.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0)
        return File();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return File();
    }
    return fileOf(fd, st);
}

File createUnnamed(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    return fileOf(::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
}

Named nameUnnamed(const File &file, const QByteArray &path)
{
    const int fd = file.handle()->fd;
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

File createFile(const QByteArray &path)
{
    return fileOf(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

bool copyContent(const File &source, const File &out, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    const int in = source.handle()->fd;
    const int to = out.handle()->fd;
    const struct stat &st = source.handle()->st;
    const Pumped p = digest ? Pumped::Unsupported : pumpInKernel(in, to, qint64(st.st_size), stop);
    const bool ok = p == Pumped::Unsupported ? pumpBuffered(in, to, qint64(st.st_size), stop, digest)
                                             : p == Pumped::Done;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ok && ::fchmod(to, st.st_mode & 07777) == 0 && ::futimens(to, times) == 0;
}

qint64 openedSize(const File &source)
{
    return qint64(source.handle()->st.st_size);
}

Failure lastFailure()
{
    switch (errno) {
    case 0:
        return Failure::None;
    case ENOENT:
    case ENOTDIR:
        return Failure::NotFound;
    case EACCES:
    case EPERM:
        return Failure::Permission;
    case ENOSPC:
    case EDQUOT:
        return Failure::NoSpace;
    case ENAMETOOLONG:
        return Failure::NameTooLong;
    case EBUSY:
    case ETXTBSY:
        return Failure::Busy;
    case EROFS:
        return Failure::ReadOnly;
    default:
        return Failure::Other;
    }
}

QString lastFailureText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

struct Dir::Handle {
    int fd = -1;
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Dir::Dir() = default;
Dir::Dir(std::unique_ptr<Handle> handle) : h(std::move(handle)) {}
Dir::Dir(Dir &&other) noexcept = default;
Dir &Dir::operator=(Dir &&other) noexcept = default;
Dir::~Dir() = default;

namespace {

Dir dirOf(int fd)
{
    if (fd < 0)
        return Dir();
    auto handle = std::make_unique<Dir::Handle>();
    handle->fd = fd;
    return Dir(std::move(handle));
}

} // namespace

Dir openFolder(const QByteArray &path)
{
    return dirOf(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Dir openSubFolder(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || name.isEmpty())
        return Dir();
    const QByteArray own = name.toByteArray();
    return dirOf(::openat(dir.handle()->fd, own.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool close(File &file)
{
    if (!file.isOpen())
        return false;
    const int fd = file.handle()->fd;
    file.handle()->fd = -1;
    file = File();
    // A close cut short by a signal has still closed the file; only a reported loss counts.
    return ::close(fd) == 0 || errno == EINTR;
}

} // namespace fs
