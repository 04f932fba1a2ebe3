// The Linux half of the file-system calls: plain system calls on the file system's own bytes.
#include "platform/FileSystemLocal.h"
#include "platform/FileSystemRemote.h"

#include "common/Md5.h"
#include "common/PauseGate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <vector>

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
        pausegate::holdWhilePaused(stop);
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

bool pumpBuffered(int in, int out, qint64 expected, const std::atomic<bool> &stop, Md5 *digest)
{
    QByteArray buffer(int(qBound(qint64(64) << 10, expected, kReadPiece)), Qt::Uninitialized);
    for (;;) {
        pausegate::holdWhilePaused(stop);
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
            digest->add(QByteArrayView(buffer.constData(), n));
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
File::File(std::unique_ptr<RemoteFile> remote) : r(std::move(remote)) {}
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

// The file fd opened for reading, when it is a regular file: a pipe, a device or a folder put in a
// file's place is closed again and never read.
File regularFileOf(int fd)
{
    struct stat st;
    if (fd < 0)
        return File();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return File();
    }
    return fileOf(fd, st);
}

} // namespace

namespace {

// The length of the valid UTF-8 sequence at p (at most n bytes there), 0 when it is not one: no
// overlong forms, no encoded surrogates, nothing beyond U+10FFFF.
int validSequence(const uchar *p, qsizetype n, char32_t &code)
{
    const uchar b = p[0];
    int len;
    char32_t min;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        min = 0x80;
        code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        min = 0x800;
        code = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        min = 0x10000;
        code = b & 0x07;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

QString decodeName(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    QString out(n, Qt::Uninitialized);
    QChar *o = out.data();
    for (qsizetype i = 0; i < n;) {
        if (p[i] < 0x80) {
            *o++ = QChar(p[i++]);
            continue;
        }
        char32_t code;
        const int len = validSequence(p + i, n - i, code);
        if (len == 0) {
            *o++ = QChar(char16_t(0xDC00 + p[i++]));
        } else if (code >= 0x10000) {
            *o++ = QChar(QChar::highSurrogate(code));
            *o++ = QChar(QChar::lowSurrogate(code));
            i += len;
        } else {
            *o++ = QChar(char16_t(code));
            i += len;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

QByteArray encodeName(QStringView text)
{
    const qsizetype n = text.size();
    const QChar *t = text.data();
    qsizetype i = 0;
    while (i < n && !t[i].isSurrogate())
        ++i;
    if (i == n)
        return text.toUtf8();
    QByteArray out = text.left(i).toUtf8();
    out.reserve(n * 3);
    for (; i < n; ++i) {
        const char16_t u = t[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(t[i + 1].unicode())) {
            out.append(QStringView(t + i, 2).toUtf8());
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.append(char(u - 0xDC00));
        } else {
            out.append(QStringView(t + i, 1).toUtf8());
        }
    }
    return out;
}

namespace {

Type typeOfMode(mode_t m)
{
    return S_ISREG(m) ? Type::File : S_ISDIR(m) ? Type::Dir : S_ISLNK(m) ? Type::Link : Type::Other;
}

qint64 nsOf(const struct statx_timestamp &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Status statusOf(const struct statx &st)
{
    Status s;
    s.type = typeOfMode(st.stx_mode);
    s.size = qint64(st.stx_size);
    s.allocated = qint64(st.stx_blocks) * 512;
    s.accessedNs = nsOf(st.stx_atime);
    s.modifiedNs = nsOf(st.stx_mtime);
    s.changedNs = nsOf(st.stx_ctime);
    s.birthNs = (st.stx_mask & STATX_BTIME) ? nsOf(st.stx_btime) : s.changedNs;
    s.mode = st.stx_mode & 07777;
    s.uid = st.stx_uid;
    s.gid = st.stx_gid;
    s.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    s.ino = st.stx_ino;
    s.links = st.stx_nlink;
    return s;
}

constexpr unsigned kStatMask = STATX_BASIC_STATS | STATX_BTIME;

} // namespace

QByteArray encodePath(const QString &path)
{
    return encodeName(path);
}

QString decodePath(QByteArrayView path)
{
    return decodeName(path);
}

namespace {

// The folder that holds the last part of a path longer than the system takes in one call (PATH_MAX),
// reached one folder at a time (links on the way followed, as the system's own lookup follows them),
// with that last part: calls relative to it reach what the path names. Not open (-1) when the way
// breaks off.
struct LongPath {
    int dir = -1;
    QByteArray name;
    explicit LongPath(const QByteArray &path)
    {
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return;
        name = path.mid(slash + 1);
        dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (const QByteArray &part : path.left(slash).split('/')) {
            if (part.isEmpty() || dir < 0)
                continue;
            const int sub = ::openat(dir, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const int saved = errno;
            ::close(dir);
            errno = saved;
            dir = sub;
        }
    }
    ~LongPath()
    {
        if (dir >= 0)
            ::close(dir);
    }
};

// open(2) of path, also of one too long for a single call.
int openPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG || !path.startsWith('/'))
        return fd;
    const LongPath way(path);
    return way.dir < 0 ? -1 : ::openat(way.dir, way.name.constData(), flags);
}

} // namespace

Status statPath(const QString &path)
{
    Status s;
    struct statx st;
    const QByteArray bytes = encodePath(path);
    int done = ::statx(AT_FDCWD, bytes.constData(), AT_STATX_SYNC_AS_STAT, kStatMask, &st);
    if (done != 0 && errno == ENAMETOOLONG && bytes.startsWith('/')) {
        const LongPath way(bytes);
        done = way.dir < 0 ? -1 : ::statx(way.dir, way.name.constData(), AT_STATX_SYNC_AS_STAT, kStatMask, &st);
    }
    if (done == 0)
        s = statusOf(st);
    return s;
}

bool opensForReading(const QByteArray &path)
{
    // Non-blocking, so that a pipe put in the file's place cannot hang the walk.
    const int fd = openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

File openSource(const QByteArray &path)
{
    // Non-blocking, so that a pipe put in the file's place cannot hang the copy.
    return regularFileOf(openPath(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool local::copyContent(const File &source, const File &out, const std::atomic<bool> &stop, Md5 *digest)
{
    const int in = source.handle()->fd;
    const int to = out.handle()->fd;
    const struct stat &st = source.handle()->st;
    const Pumped p = digest ? Pumped::Unsupported : pumpInKernel(in, to, qint64(st.st_size), stop);
    return p == Pumped::Unsupported ? pumpBuffered(in, to, qint64(st.st_size), stop, digest) : p == Pumped::Done;
}

qint64 local::openedSize(const File &source)
{
    return qint64(source.handle()->st.st_size);
}

Failure local::lastFailure()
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

QString local::lastFailureText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void local::clearFailure()
{
    errno = 0;
}

struct Dir::Handle {
    int fd = -1;
    // The listing reads through fd itself, its offset then being the listing's: one listing at a time
    // (listing), rewound when it is not the first (listed).
    std::atomic<bool> listing{false};
    bool listed = false;
    // Whether the folder is the root of a mount, as its first status told (-1: not told yet). An open
    // folder stays in the mount it was opened in.
    std::atomic<int> mountRoot{-1};
    ~Handle()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Dir::Dir() = default;
Dir::Dir(std::unique_ptr<Handle> handle) : h(std::move(handle)) {}
Dir::Dir(std::unique_ptr<RemoteDir> remote) : r(std::move(remote)) {}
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

// The descriptor of an open folder (-1 for none).
int fdOf(const Dir &dir)
{
    return dir.isOpen() ? dir.handle()->fd : -1;
}

} // namespace

Dir openFolder(const QByteArray &path)
{
    return dirOf(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Dir local::openFolderAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (!dir.isOpen() || name.isEmpty())
        return Dir();
    const QByteArray own = name.toByteArray();
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow == Follow::Never ? O_NOFOLLOW : 0);
    return dirOf(::openat(dir.handle()->fd, own.constData(), flags));
}

namespace {

// A name as the calls relative to a folder take it: the bytes followed by a zero.
struct CName {
    explicit CName(QByteArrayView name)
    {
        if (name.size() < qsizetype(sizeof small)) {
            std::memcpy(small, name.data(), size_t(name.size()));
            small[name.size()] = 0;
            text = small;
        } else {
            large = name.toByteArray();
            text = large.constData();
        }
    }
    char small[256];
    QByteArray large;
    const char *text;
};

} // namespace

bool local::statAt(const Dir &dir, QByteArrayView name, Follow follow, Status &out)
{
    out = Status();
    if (!dir.isOpen() || name.isEmpty())
        return false;
    const CName c(name);
    struct statx st;
    const int flags = AT_STATX_SYNC_AS_STAT | (follow == Follow::Never ? AT_SYMLINK_NOFOLLOW : 0);
    if (::statx(dir.handle()->fd, c.text, flags, kStatMask, &st) != 0)
        return false;
    out = statusOf(st);
    return true;
}

bool local::statOf(const Dir &dir, Status &out)
{
    out = Status();
    struct statx st;
    if (!dir.isOpen() || ::statx(dir.handle()->fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatMask, &st) != 0)
        return false;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        dir.handle()->mountRoot.store((st.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? 1 : 0, std::memory_order_relaxed);
    out = statusOf(st);
    return true;
}

bool local::readNames(const Dir &dir, const std::function<void(QByteArrayView name, Type type)> &visit)
{
    if (!dir.isOpen())
        return false;
    // The listing reads straight from the kernel a buffer at a time: a walk lists every folder once,
    // and the C library's stream would cost an allocation and a check of the descriptor each. It reads
    // through the folder's own descriptor (calls relative to it do not use its offset), rewound for a
    // second listing; another thread listing the same folder at that moment reads through one of its
    // own.
    Dir::Handle &h = *dir.handle();
    const bool own = !h.listing.exchange(true, std::memory_order_acquire);
    int fd = own ? h.fd : ::openat(h.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own && h.listed && ::lseek(fd, 0, SEEK_SET) != 0)
        fd = -1;
    if (fd < 0) {
        if (own)
            h.listing.store(false, std::memory_order_release);
        return false;
    }
    alignas(dirent64) char buffer[16384];
    bool complete = true;
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            complete = false;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
            at += e->d_reclen;
            if (isDotOrDotDot(e->d_name))
                continue;
            Type type = Type::None;
            switch (e->d_type) {
            case DT_REG: type = Type::File; break;
            case DT_DIR: type = Type::Dir; break;
            case DT_LNK: type = Type::Link; break;
            case DT_UNKNOWN: break;
            default: type = Type::Other; break;
            }
            visit(QByteArrayView(e->d_name, qsizetype(std::strlen(e->d_name))), type);
        }
    }
    if (own) {
        h.listed = true;
        h.listing.store(false, std::memory_order_release);
    } else {
        ::close(fd);
    }
    return complete;
}

bool local::readableAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen())
        return false;
    const CName c(name);
    return ::faccessat(dir.handle()->fd, c.text, R_OK, AT_EACCESS) == 0;
}

namespace {

// Whether every user and group id is mapped into this process's user namespace as itself: only
// there does root's capability reach files of every owner.
bool mapsEveryId(const char *file)
{
    QFile map(QString::fromLatin1(file));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    return map.readAll().simplified() == "0 0 4294967295";
}

bool inSystemUserNamespace()
{
    static const bool system = mapsEveryId("/proc/self/uid_map") && mapsEveryId("/proc/self/gid_map");
    return system;
}

// Whether the calling thread's effective capabilities let it read any file (CAP_DAC_READ_SEARCH or
// CAP_DAC_OVERRIDE).
bool mayReadAnyFile()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    constexpr quint32 readAny = (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_DAC_OVERRIDE);
    return (data[0].effective & readAny) != 0;
}

} // namespace

Reader currentReader()
{
    Reader r;
    r.uid = ::geteuid();
    r.readsAll = r.uid == 0 && mayReadAnyFile() && inSystemUserNamespace();
    return r;
}

bool local::accessByModes(const Dir &dir)
{
    struct statfs st;
    if (!dir.isOpen() || ::fstatfs(dir.handle()->fd, &st) != 0)
        return false;
    switch (st.f_type) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 as well
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

File local::openFileAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (!dir.isOpen() || name.isEmpty())
        return File();
    const CName c(name);
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow == Follow::Never ? O_NOFOLLOW : 0);
    return regularFileOf(::openat(dir.handle()->fd, c.text, flags));
}

bool local::digestFile(const File &file, Md5 &digest, const std::atomic<bool> *stop)
{
    if (!file.isOpen())
        return false;
    // One buffer per thread for all the files it digests.
    thread_local QByteArray buffer(int(kReadPiece), Qt::Uninitialized);
    const int fd = file.handle()->fd;
    for (;;) {
        if (stop)
            pausegate::holdWhilePaused(*stop);
        if (stop && *stop)
            return false;
        const ssize_t n = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        digest.add(QByteArrayView(buffer.constData(), n));
    }
}

namespace {

// Reads up to size bytes, as many as the file still has: short only at its end; -1 on failure.
ssize_t readFully(int fd, char *data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

} // namespace

qint64 local::readSome(const File &file, char *into, qint64 size)
{
    for (;;) {
        const ssize_t n = ::read(file.handle()->fd, into, size_t(size));
        if (n >= 0 || errno != EINTR)
            return qint64(n);
    }
}

Compared local::compareContent(const File &a, const File &b, const std::atomic<bool> *stop, Md5 *digestOfA)
{
    if (!a.isOpen() || !b.isOpen())
        return Compared::Failed;
    thread_local QByteArray left(int(kReadPiece), Qt::Uninitialized), right(int(kReadPiece), Qt::Uninitialized);
    for (;;) {
        if (stop)
            pausegate::holdWhilePaused(*stop);
        if (stop && *stop)
            return Compared::Failed;
        const ssize_t n = readFully(a.handle()->fd, left.data(), size_t(left.size()));
        const ssize_t m = readFully(b.handle()->fd, right.data(), size_t(right.size()));
        if (n < 0 || m < 0)
            return Compared::Failed;
        if (n != m || std::memcmp(left.constData(), right.constData(), size_t(n)) != 0)
            return Compared::Different;
        if (n == 0)
            return Compared::Same;
        if (digestOfA)
            digestOfA->add(QByteArrayView(left.constData(), n));
    }
}

void allowManyOpenFiles()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool local::close(File &file)
{
    if (!file.isOpen())
        return false;
    const int fd = file.handle()->fd;
    file.handle()->fd = -1;
    file = File();
    // A close cut short by a signal has still closed the file; only a reported loss counts.
    return ::close(fd) == 0 || errno == EINTR;
}

namespace {

// A name that stands for one entry of a folder: not empty, not "." or "..", no "/" in it. Anything
// else would let a name lead out of the folder it is taken in.
bool isOneName(QByteArrayView name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool isMountRootFd(int fd, dev_t parentDev)
{
    struct statx st;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &st) != 0)
        return true;
    if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    return makedev(st.stx_dev_major, st.stx_dev_minor) != parentDev;
}

// Empties and removes the folder name inside parent, whose file system is dev. The folder is entered
// only as itself (never through a link) and only on the same file system; a folder its owner cannot
// write or enter is opened up first, as it is about to go anyway.
bool removeFolderAt(int parent, const char *name, dev_t dev)
{
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && ::fchmodat(parent, name, 0700, AT_SYMLINK_NOFOLLOW) == 0)
        fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    Dir folder = dirOf(fd);
    if (!folder.isOpen())
        return false;
    if (isMountRootFd(fd, dev)) {
        errno = EXDEV;
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0 && ::geteuid() != 0 && (st.st_mode & 0700) != 0700)
        ::fchmod(fd, (st.st_mode & 07777) | 0700);
    // The names are read whole before anything goes: a listing that is changed under it may skip.
    std::vector<QByteArray> files;
    std::vector<QByteArray> folders;
    const bool listed = readNames(folder, [&](QByteArrayView entry, Type type) {
        Status est;
        if (type == Type::None && !statAt(folder, entry, Follow::Never, est))
            return;
        (type == Type::Dir || est.type == Type::Dir ? folders : files).emplace_back(entry.toByteArray());
    });
    if (!listed)
        return false;
    bool all = true;
    for (const QByteArray &f : files) {
        // A folder put in a file's place meanwhile is no reason to stop: it is removed as a folder.
        if (::unlinkat(fd, f.constData(), 0) != 0 && errno != ENOENT)
            all = errno == EISDIR ? removeFolderAt(fd, f.constData(), dev) && all : false;
    }
    for (const QByteArray &d : folders) {
        if (!removeFolderAt(fd, d.constData(), dev) && errno != ENOENT) {
            // A link or a file put in a folder's place goes as itself.
            all = (errno == ELOOP || errno == ENOTDIR) ? (::unlinkat(fd, d.constData(), 0) == 0 && all) : false;
        }
    }
    folder = Dir();
    if (!all)
        return false;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

bool local::statOf(const File &file, Status &out)
{
    out = Status();
    struct statx st;
    if (!file.isOpen() || ::statx(file.handle()->fd, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, kStatMask, &st) != 0)
        return false;
    out = statusOf(st);
    return true;
}

File local::createUnnamedIn(const Dir &dir)
{
    if (!dir.isOpen())
        return File();
    return fileOf(::openat(fdOf(dir), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
}

Named local::nameUnnamedAt(const File &file, const Dir &dir, QByteArrayView name)
{
    if (!file.isOpen() || !dir.isOpen() || !isOneName(name))
        return Named::Failed;
    const CName c(name);
    const int fd = file.handle()->fd;
    if (::linkat(fd, "", fdOf(dir), c.text, AT_EMPTY_PATH) == 0)
        return Named::Done;
    if (errno == EEXIST)
        return Named::Taken;
    // Naming a descriptor directly takes a privilege; its entry under /proc takes none.
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, fdOf(dir), c.text, AT_SYMLINK_FOLLOW) == 0)
        return Named::Done;
    return errno == EEXIST ? Named::Taken : Named::Failed;
}

File local::createFileAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return File();
    const CName c(name);
    return fileOf(::openat(fdOf(dir), c.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

bool local::renameAt(const Dir &fromDir, QByteArrayView from, const Dir &toDir, QByteArrayView to, bool replace)
{
    if (!fromDir.isOpen() || !toDir.isOpen() || !isOneName(from) || !isOneName(to))
        return false;
    const CName a(from);
    const CName b(to);
    if (replace)
        return ::renameat(fdOf(fromDir), a.text, fdOf(toDir), b.text) == 0;
    if (::renameat2(fdOf(fromDir), a.text, fdOf(toDir), b.text, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems that cannot promise it (FUSE ones such as exFAT): a look first, and the rename only
    // when the look found nothing there. Only something made at to in between would be replaced.
    struct stat st;
    if (::fstatat(fdOf(toDir), b.text, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::renameat(fdOf(fromDir), a.text, fdOf(toDir), b.text) == 0;
}

bool local::writeContent(const File &file, QByteArrayView data)
{
    return file.isOpen() && writeAll(file.handle()->fd, data.constData(), data.size());
}

bool local::unlinkAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const CName c(name);
    return ::unlinkat(fdOf(dir), c.text, 0) == 0;
}

bool local::makeDirAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const CName c(name);
    return ::mkdirat(fdOf(dir), c.text, mode_t(mode)) == 0;
}

bool local::removeTreeAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const CName c(name);
    struct stat st;
    if (::fstatat(fdOf(dir), c.text, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(fdOf(dir), c.text, 0) == 0 || errno == ENOENT;
    struct stat parent;
    if (::fstat(fdOf(dir), &parent) != 0)
        return false;
    if (removeFolderAt(fdOf(dir), c.text, parent.st_dev))
        return true;
    // Swapped for a link or a file after the look: that goes as itself.
    if (errno == ELOOP || errno == ENOTDIR)
        return ::unlinkat(fdOf(dir), c.text, 0) == 0 || errno == ENOENT;
    return false;
}

bool local::isMountRoot(const Dir &dir)
{
    if (!dir.isOpen())
        return false;
    // A walk asks right after the folder's status, which told it already.
    const int told = dir.handle()->mountRoot.load(std::memory_order_relaxed);
    if (told >= 0)
        return told == 1;
    struct statx st;
    if (::statx(fdOf(dir), "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, STATX_TYPE, &st) != 0)
        return false;
    if (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    // Kernels that do not tell: the root of another file system at least shows in its device.
    const int up = ::openat(fdOf(dir), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat here;
    struct stat above;
    const bool other = up >= 0 && ::fstat(fdOf(dir), &here) == 0 && ::fstat(up, &above) == 0
        && here.st_dev != above.st_dev;
    if (up >= 0)
        ::close(up);
    return other;
}

namespace {

// A field of /proc/self/mountinfo, whose blanks, tabs, newlines and backslashes are octal escapes.
QByteArray unescapedField(const QByteArray &field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return out;
}

} // namespace

bool local::holdsMount(const Dir &dir)
{
    if (!dir.isOpen())
        return true;
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fdOf(dir));
    QByteArray where(4096, '\0');
    const ssize_t n = ::readlink(proc, where.data(), size_t(where.size()));
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    // Without either, nobody can tell: the folder is taken to hold one, and is not moved.
    if (n <= 0 || n >= where.size() || !table.open(QIODevice::ReadOnly))
        return true;
    where.truncate(n);
    if (!where.endsWith('/'))
        where.append('/');
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // Fields: id, parent id, major:minor, root, mount point, ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && unescapedField(fields.at(4)).startsWith(where))
            return true;
    }
    return false;
}

bool local::setMode(const File &file, quint32 mode)
{
    return file.isOpen() && ::fchmod(file.handle()->fd, mode_t(mode & 07777)) == 0;
}

bool local::setMode(const Dir &dir, quint32 mode)
{
    return dir.isOpen() && ::fchmod(fdOf(dir), mode_t(mode & 07777)) == 0;
}

bool local::setModeAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const CName c(name);
    return ::fchmodat(fdOf(dir), c.text, mode_t(mode & 07777), AT_SYMLINK_NOFOLLOW) == 0;
}

bool local::setOwner(const File &file, qint64 uid, qint64 gid)
{
    return file.isOpen() && ::fchown(file.handle()->fd, uid_t(uid), gid_t(gid)) == 0;
}

bool local::setOwner(const Dir &dir, qint64 uid, qint64 gid)
{
    return dir.isOpen() && ::fchown(fdOf(dir), uid_t(uid), gid_t(gid)) == 0;
}

bool local::setOwnerAt(const Dir &dir, QByteArrayView name, qint64 uid, qint64 gid)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const CName c(name);
    return ::fchownat(fdOf(dir), c.text, uid_t(uid), gid_t(gid), AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

struct timespec timespecOf(qint64 ns)
{
    struct timespec t;
    t.tv_sec = time_t(ns / 1000000000);
    t.tv_nsec = long(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_sec -= 1;
        t.tv_nsec += 1000000000;
    }
    return t;
}

bool setTimesOf(int fd, qint64 accessedNs, qint64 modifiedNs)
{
    const struct timespec times[2] = {timespecOf(accessedNs), timespecOf(modifiedNs)};
    return ::futimens(fd, times) == 0;
}

} // namespace

bool local::setTimes(const File &file, qint64 accessedNs, qint64 modifiedNs)
{
    return file.isOpen() && setTimesOf(file.handle()->fd, accessedNs, modifiedNs);
}

bool local::setTimes(const Dir &dir, qint64 accessedNs, qint64 modifiedNs)
{
    return dir.isOpen() && setTimesOf(fdOf(dir), accessedNs, modifiedNs);
}

namespace {

// A probe file of this process in dir, removed when it goes: a name no copy ever has, in lower case.
class ProbeFile
{
public:
    explicit ProbeFile(const Dir &dir) : dir(dir)
    {
        static std::atomic<unsigned> serial{0};
        std::snprintf(name, sizeof name, ".qinglan-probe-%x-%x", unsigned(::getpid()), serial.fetch_add(1));
        fd = dir.isOpen() ? ::openat(fdOf(dir), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
    }
    ~ProbeFile()
    {
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(fdOf(dir), name, 0);
        }
    }
    ProbeFile(const ProbeFile &) = delete;
    ProbeFile &operator=(const ProbeFile &) = delete;

    const Dir &dir;
    char name[64];
    int fd = -1;
};

} // namespace

bool local::foldsCase(const Dir &dir)
{
    const ProbeFile probe(dir);
    if (probe.fd < 0)
        return false;
    char upper[sizeof probe.name];
    for (size_t i = 0; i < sizeof upper; ++i)
        upper[i] = (probe.name[i] >= 'a' && probe.name[i] <= 'z') ? char(probe.name[i] - 'a' + 'A') : probe.name[i];
    // The probe's name is this process's own: its upper-case form exists only as the probe itself.
    // (Inode numbers cannot tell: FUSE file systems may give each name a number of its own.)
    struct stat other;
    return ::fstatat(fdOf(dir), upper, &other, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(other.st_mode);
}

bool local::keepsModes(const Dir &dir)
{
    const ProbeFile probe(dir);
    struct stat st;
    return probe.fd >= 0 && ::fchmod(probe.fd, 0604) == 0 && ::fstatat(fdOf(dir), probe.name, &st, AT_SYMLINK_NOFOLLOW) == 0
        && (st.st_mode & 07777) == 0604;
}

// ---- Links and clones (versions) -----------------------------------------------------------------

Dir local::openFolderBelow(const Dir &root, QByteArrayView relPath)
{
    if (!root.isOpen())
        return Dir();
    const QByteArray path = relPath.isEmpty() ? QByteArray(".") : relPath.toByteArray();
    if (path.startsWith('/'))
        return Dir();
    struct open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    const int fd = int(::syscall(SYS_openat2, fdOf(root), path.constData(), &how, sizeof how));
    if (fd >= 0 || errno != ENOSYS)
        return dirOf(fd);
    // Kernels before 5.6: one folder at a time, none of them through a link.
    Dir at = dirOf(::openat(fdOf(root), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..")
            return Dir();
        at = local::openFolderAt(at, part, Follow::Never);
        if (!at.isOpen())
            return Dir();
    }
    return at;
}

Linked local::linkFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    const QByteArray a = fromName.toByteArray();
    const QByteArray b = toName.toByteArray();
    // Without AT_SYMLINK_FOLLOW a link at fromName would get the second name itself, never what it
    // leads to; the caller gives only names it found to be files.
    if (::linkat(fdOf(from), a.constData(), fdOf(to), b.constData(), 0) == 0)
        return Linked::Done;
    switch (errno) {
    case EXDEV:      // another file system
    case EPERM:      // no hard links there (exFAT), or the system's rules on others' files
    case EOPNOTSUPP: // no hard links there
    case EMLINK:     // the file has as many names as it may
    case EACCES:
        return Linked::Unsupported;
    default:
        return Linked::Failed;
    }
}

Copied local::cloneFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName,
                   const std::function<bool(const File &made)> &finish, const std::atomic<bool> &stop)
{
    const QByteArray a = fromName.toByteArray();
    const QByteArray b = toName.toByteArray();
    const int in = ::openat(fdOf(from), a.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        return Copied::Failed;
    struct stat inSt;
    if (::fstat(in, &inSt) != 0 || !S_ISREG(inSt.st_mode)) {
        ::close(in);
        errno = EINVAL;
        return Copied::Failed;
    }
    const int out = ::openat(fdOf(to), b.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return Copied::Failed;
    }
    Copied result = Copied::Failed;
    if (::ioctl(out, FICLONE, in) == 0) {
        result = Copied::Cloned;
    } else {
        const Pumped p = pumpInKernel(in, out, qint64(inSt.st_size), stop);
        const bool ok = p == Pumped::Unsupported ? pumpBuffered(in, out, qint64(inSt.st_size), stop, nullptr)
                                                 : p == Pumped::Done;
        result = ok ? Copied::Copied : Copied::Failed;
    }
    File made = fileOf(out);
    if (result != Copied::Failed && !finish(made))
        result = Copied::Failed;
    int saved = errno;
    ::close(in);
    if (!local::close(made) && result != Copied::Failed) {
        result = Copied::Failed;
        saved = errno;
    }
    if (result == Copied::Failed)
        ::unlinkat(fdOf(to), b.constData(), 0);
    errno = saved;
    return result;
}

Dir openFolderTrusting(const QByteArray &path, unsigned user, QByteArray *foreignLink)
{
    // Beyond as many links on one way the system itself gives up (ELOOP).
    constexpr int kMaxLinks = 40;
    // The names still to go, the next one last; and the way gone so far, for the caller's sentence.
    QList<QByteArray> pending;
    const auto push = [&pending](const QByteArray &way) {
        const QList<QByteArray> parts = way.split('/');
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
            if (!it->isEmpty() && *it != ".")
                pending.append(*it);
        }
    };
    push(path);
    QByteArray walked;
    Dir dir = openFolder("/");
    int links = 0;
    while (dir.isOpen() && !pending.isEmpty()) {
        const QByteArray name = pending.takeLast();
        if (name == "..") {
            // The folder's own parent, as the system goes up: a link followed before is not gone back.
            dir = openFolderAt(dir, name, Follow::Never);
            walked.truncate(qMax<qsizetype>(walked.lastIndexOf('/'), 0));
            continue;
        }
        Status st;
        statAt(dir, name, Follow::Never, st);
        if (st.type != Type::Link) {
            dir = openFolderAt(dir, name, Follow::Never);
            walked += '/' + name;
            continue;
        }
        if (st.uid != user && st.uid != 0) {
            if (foreignLink)
                *foreignLink = walked + '/' + name;
            return Dir();
        }
        const QByteArray target = readLinkAt(dir, name);
        Status again;
        // The link read must be the one judged: one swapped in between is not followed.
        if (target.isEmpty() || ++links > kMaxLinks || !statAt(dir, name, Follow::Never, again) || again.ino != st.ino
            || again.uid != st.uid)
            return Dir();
        if (target.startsWith('/')) {
            dir = openFolder("/");
            walked.clear();
        }
        push(target);
    }
    return dir;
}

QByteArray local::readLinkAt(const Dir &dir, QByteArrayView name)
{
    const CName c(name);
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlinkat(fdOf(dir), c.text, target.data(), size_t(target.size()));
    if (n <= 0 || n >= target.size())
        return QByteArray();
    target.truncate(n);
    return target;
}

namespace {

constexpr char kModeAttribute[] = "user.qinglange.mode";

// The entry name inside dir by a path the l*xattr calls take: through the open folder, so that the
// folders above it are never looked up again.
QByteArray pathThroughFolder(const Dir &dir, QByteArrayView name)
{
    return "/proc/self/fd/" + QByteArray::number(fdOf(dir)) + '/' + name.toByteArray();
}

} // namespace

bool local::recordModeAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const QByteArray text = QByteArray::number(mode & 07777, 8);
    return ::lsetxattr(pathThroughFolder(dir, name).constData(), kModeAttribute, text.constData(), size_t(text.size()), 0)
        == 0;
}

bool local::recordedModeAt(const Dir &dir, QByteArrayView name, quint32 &mode)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    char text[16];
    const ssize_t n = ::lgetxattr(pathThroughFolder(dir, name).constData(), kModeAttribute, text, sizeof text - 1);
    if (n <= 0)
        return false;
    bool ok = false;
    const uint value = QByteArray(text, n).toUInt(&ok, 8);
    if (!ok || value > 07777)
        return false;
    mode = value;
    return true;
}

Linked local::copyLinkAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    const QByteArray b = toName.toByteArray();
    const QByteArray target = local::readLinkAt(from, fromName);
    if (target.isEmpty())
        return Linked::Failed;
    if (::symlinkat(target.constData(), fdOf(to), b.constData()) != 0)
        return errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS ? Linked::Unsupported : Linked::Failed;
    Status st;
    // Only root can give a link another owner; for anyone else the link is theirs anyway.
    if (local::statAt(from, fromName, Follow::Never, st) && st.type == Type::Link)
        (void)local::setOwnerAt(to, toName, st.uid, st.gid);
    return Linked::Done;
}

namespace {

bool isBelow(const QByteArray &path, const QByteArray &mountPoint)
{
    return mountPoint == "/" || path == mountPoint || path.startsWith(mountPoint + '/');
}

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    bool operator==(const Identity &o) const { return known && o.known && dev == o.dev && ino == o.ino; }
};

Identity identityOf(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return Identity();
    return Identity{st.st_dev, st.st_ino, true};
}

} // namespace

bool liesWithin(const QString &folder, const QString &other)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const Identity target = identityOf(encodePath(other));
    if (canonical.isEmpty() || !target.known)
        return false;
    const QByteArray path = encodePath(canonical);
    // The folders above it as the path passes them, mount points included.
    for (QByteArray up = path;; up.truncate(qMax<qsizetype>(up.lastIndexOf('/'), 1))) {
        if (identityOf(up) == target)
            return true;
        if (up == "/")
            break;
    }
    // Above a mount's root lie folders no path from here passes: the root is compared with the folder
    // at each tail of the root's own path below other (a bind mount of other/sub has root .../sub).
    // The identity decides, so a mount whose own file system is out of sight (a chroot) counts too.
    QFile info(QStringLiteral("/proc/self/mountinfo"));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    const QByteArray base = encodePath(other);
    for (const QByteArray &line : info.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 5 || !isBelow(path, unescapedField(f[4])))
            continue;
        const Identity root = identityOf(unescapedField(f[4]));
        const QByteArray rootPath = unescapedField(f[3]);
        for (qsizetype cut = rootPath.size(); cut >= 0; cut = cut > 0 ? rootPath.lastIndexOf('/', cut - 1) : -1) {
            if (identityOf(base + rootPath.mid(cut)) == root)
                return true;
        }
    }
    return false;
}

} // namespace fs
