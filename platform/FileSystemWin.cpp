// The Windows half of the file-system calls: the toolkit's file classes, and the system's own call
// where the toolkit has none. Paths arrive as UTF-8 and are made text again here.
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

namespace {

// Pieces small enough that a stop is seen well within a second even on a slow disk.
constexpr qint64 kReadPiece = qint64(1) << 20;

} // namespace

namespace fs {

struct File::Handle {
    QFile file;
};

File::File() = default;
File::File(std::unique_ptr<Handle> handle) : h(std::move(handle)) {}
File::File(File &&other) noexcept = default;
File &File::operator=(File &&other) noexcept = default;
File::~File() = default;

namespace {

File opened(const QString &path, QIODevice::OpenMode mode)
{
    auto handle = std::make_unique<File::Handle>();
    handle->file.setFileName(path);
    if (!handle->file.open(mode))
        return File();
    return File(std::move(handle));
}

} // namespace

// Windows names are UTF-16 already: a lone surrogate in one is no escape of a byte, and both
// directions keep Qt's UTF-8 conversion.
QString decodeName(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray encodeName(QStringView text)
{
    return text.toUtf8();
}

QByteArray encodePath(const QString &path)
{
    return path.toUtf8();
}

QString decodePath(QByteArrayView path)
{
    return QString::fromUtf8(path);
}

namespace {

qint64 nsOfTime(const QDateTime &t)
{
    return t.isValid() ? t.toMSecsSinceEpoch() * 1000000 : 0;
}

// The status of the entry info looks at; Follow::Never tells a link or a junction as itself. The
// birth time falls back to the status-change time where the file system keeps none.
Status statusOf(const QFileInfo &info, Follow follow)
{
    Status s;
    if (!info.exists() && !info.isSymLink())
        return s;
    if (follow == Follow::Never && (info.isSymLink() || info.isJunction()))
        s.type = Type::Link;
    else
        s.type = info.isDir() ? Type::Dir : info.isFile() ? Type::File : Type::Other;
    s.size = info.size();
    s.allocated = info.size();
    s.accessedNs = nsOfTime(info.lastRead());
    s.modifiedNs = nsOfTime(info.lastModified());
    const QDateTime birth = info.birthTime();
    s.birthNs = nsOfTime(birth.isValid() ? birth : info.metadataChangeTime());
    // The latest of the times the system keeps: a copy file replaced by a new one (with the old
    // modification time) is born anew, so that the version step never takes it for unchanged.
    s.changedNs = qMax(s.modifiedNs, qMax(nsOfTime(info.birthTime()), nsOfTime(info.metadataChangeTime())));
    s.mode = quint32(info.permissions());
    s.links = 1;
    return s;
}

} // namespace

Status statPath(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? statusOf(info, Follow::Link) : Status();
}

bool opensForReading(const QByteArray &path)
{
    QFile file(decodePath(path));
    return file.open(QIODevice::ReadOnly);
}

namespace {

// Removes the file or the link at path: a link to a folder goes as the link alone, and so do a junction
// and a read-only file.
bool removeFile(const QByteArray &path)
{
    const QString p = decodePath(path);
    if (QFile::remove(p))
        return true;
    // A folder link or junction goes away as a folder entry; a read-only file needs its bit cleared.
    const QFileInfo info(p);
    if (info.isSymLink() || info.isJunction())
        return QDir().rmdir(p);
    QFile::setPermissions(p, QFileInfo(p).permissions() | QFileDevice::WriteUser);
    return QFile::remove(p);
}

} // namespace

File openSource(const QByteArray &path)
{
    return opened(decodePath(path), QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool copyContent(const File &source, const File &out, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    QFile &in = source.handle()->file;
    QFile &to = out.handle()->file;
    QByteArray buffer(int(qBound(qint64(64) << 10, in.size(), kReadPiece)), Qt::Uninitialized);
    for (;;) {
        if (stop)
            return false;
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (to.write(buffer.constData(), n) != n)
            return false;
        if (digest)
            digest->addData(QByteArrayView(buffer.constData(), n));
    }
    return true;
}

qint64 openedSize(const File &source)
{
    return source.handle()->file.size();
}

bool close(File &file)
{
    if (!file.isOpen())
        return false;
    QFile &f = file.handle()->file;
    f.close();
    const bool ok = f.error() == QFileDevice::NoError;
    file = File();
    return ok;
}

Failure lastFailure()
{
    switch (GetLastError()) {
    case ERROR_SUCCESS:
        return Failure::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Failure::NotFound;
    case ERROR_ACCESS_DENIED:
        return Failure::Permission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return Failure::NoSpace;
    case ERROR_FILENAME_EXCED_RANGE:
        return Failure::NameTooLong;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Failure::Busy;
    case ERROR_WRITE_PROTECT:
        return Failure::ReadOnly;
    default:
        return Failure::Other;
    }
}

QString lastFailureText()
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString out = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    LocalFree(text);
    return out;
}

// Windows opens by path: a folder here is its path, taken as the folder it was when opened. The
// handle-relative calls of the system (NtCreateFile with a root handle) are the step still to take.
struct Dir::Handle {
    QString path;
};

Dir::Dir() = default;
Dir::Dir(std::unique_ptr<Handle> handle) : h(std::move(handle)) {}
Dir::Dir(Dir &&other) noexcept = default;
Dir &Dir::operator=(Dir &&other) noexcept = default;
Dir::~Dir() = default;

Dir openFolder(const QByteArray &path)
{
    const QString p = decodePath(path);
    if (!QFileInfo(p).isDir())
        return Dir();
    auto handle = std::make_unique<Dir::Handle>();
    handle->path = p;
    return Dir(std::move(handle));
}

Dir openFolderAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (!dir.isOpen() || name.isEmpty())
        return Dir();
    const QString p = dir.handle()->path + QLatin1Char('/') + decodePath(name);
    if (follow == Follow::Link)
        return openFolder(encodePath(p));
    const QFileInfo info(p);
    if (!info.isDir() || info.isSymLink() || info.isJunction())
        return Dir();
    auto handle = std::make_unique<Dir::Handle>();
    handle->path = p;
    return Dir(std::move(handle));
}

namespace {

QString childOf(const Dir &dir, QByteArrayView name)
{
    return dir.handle()->path + QLatin1Char('/') + decodePath(name);
}

} // namespace

bool statAt(const Dir &dir, QByteArrayView name, Follow follow, Status &out)
{
    out = dir.isOpen() && !name.isEmpty() ? statusOf(QFileInfo(childOf(dir, name)), follow) : Status();
    return out.type != Type::None;
}

bool statOf(const Dir &dir, Status &out)
{
    out = dir.isOpen() ? statusOf(QFileInfo(dir.handle()->path), Follow::Link) : Status();
    return out.type != Type::None;
}

bool readNames(const Dir &dir, const std::function<void(QByteArrayView name, Type type)> &visit)
{
    if (!dir.isOpen() || !QFileInfo(dir.handle()->path).isReadable())
        return false;
    QDirIterator it(dir.handle()->path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        const QByteArray bytes = info.fileName().toUtf8();
        visit(QByteArrayView(bytes), info.isSymLink() || info.isJunction() ? Type::Link
                                         : info.isDir()                    ? Type::Dir
                                         : info.isFile()                   ? Type::File
                                                                           : Type::Other);
    }
    return true;
}

bool readableAt(const Dir &dir, QByteArrayView name)
{
    return dir.isOpen() && opensForReading(encodePath(childOf(dir, name)));
}

File openFileAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (!dir.isOpen() || name.isEmpty())
        return File();
    const QString path = childOf(dir, name);
    if (follow == Follow::Never && QFileInfo(path).isSymLink())
        return File();
    return openSource(encodePath(path));
}

bool digestFile(const File &file, QCryptographicHash &digest, const std::atomic<bool> *stop)
{
    if (!file.isOpen())
        return false;
    QByteArray buffer(int(kReadPiece), Qt::Uninitialized);
    for (;;) {
        if (stop && *stop)
            return false;
        const qint64 n = file.handle()->file.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        digest.addData(QByteArrayView(buffer.constData(), n));
    }
}

void allowManyOpenFiles()
{
    // Folders here are paths, not open handles.
}

// The writing calls below still go by path (see Dir::Handle): each refuses a name that would lead
// out of its folder and a link standing at the name, as the Linux half does.
namespace {

bool isOneName(QByteArrayView name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\');
}

bool isLinkPath(const QString &path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isJunction() || !info.isDir())
        return removeFile(encodePath(path)) || !(info.exists() || info.isSymLink());
    bool all = true;
    const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                   QDir::NoSort);
    for (const QString &n : names)
        all = removePath(path + QLatin1Char('/') + n) && all;
    return all && QDir().rmdir(path);
}

} // namespace

bool statOf(const File &file, Status &out)
{
    out = file.isOpen() ? statusOf(QFileInfo(file.handle()->file.fileName()), Follow::Link) : Status();
    return out.type != Type::None;
}

File createUnnamedIn(const Dir &)
{
    // Windows offers no file without a name that gets one later; the copy goes through a named
    // temporary file.
    return File();
}

Named nameUnnamedAt(const File &, const Dir &, QByteArrayView)
{
    return Named::Failed;
}

File createFileAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return File();
    return opened(childOf(dir, name), QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
}

bool renameAt(const Dir &fromDir, QByteArrayView from, const Dir &toDir, QByteArrayView to, bool replace)
{
    if (!fromDir.isOpen() || !toDir.isOpen() || !isOneName(from) || !isOneName(to))
        return false;
    return MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(childOf(fromDir, from)).utf16()),
                       reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(childOf(toDir, to)).utf16()),
                       replace ? MOVEFILE_REPLACE_EXISTING : 0);
}

bool writeContent(const File &file, QByteArrayView data)
{
    return file.isOpen() && file.handle()->file.write(data.constData(), data.size()) == data.size();
}

bool unlinkAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const QString path = childOf(dir, name);
    if (QFileInfo(path).isDir() && !isLinkPath(path))
        return false;
    return removeFile(encodePath(path));
}

bool makeDirAt(const Dir &dir, QByteArrayView name, quint32)
{
    return dir.isOpen() && isOneName(name) && QDir().mkdir(childOf(dir, name));
}

bool removeTreeAt(const Dir &dir, QByteArrayView name)
{
    return dir.isOpen() && isOneName(name) && removePath(childOf(dir, name));
}

bool isMountRoot(const Dir &)
{
    return false;
}

bool holdsMount(const Dir &)
{
    return false;
}

// Windows keeps no permission bits of this kind: the read-only attribute is all that follows them.
bool setMode(const File &file, quint32 mode)
{
    return file.isOpen()
        && file.handle()->file.setPermissions(QFileDevice::Permissions(mode & 0777) | QFileDevice::WriteOwner);
}

bool setMode(const Dir &, quint32)
{
    return true;
}

bool setModeAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    if (!dir.isOpen() || !isOneName(name) || isLinkPath(childOf(dir, name)))
        return false;
    return QFile::setPermissions(childOf(dir, name), QFileDevice::Permissions(mode & 0777) | QFileDevice::WriteOwner);
}

// Owners are not given on Windows: a copy belongs to the user who makes it.
bool setOwner(const File &, qint64, qint64)
{
    return true;
}

bool setOwner(const Dir &, qint64, qint64)
{
    return true;
}

bool setOwnerAt(const Dir &, QByteArrayView, qint64, qint64)
{
    return true;
}

// Only the modification time: the access time stays what the system gives it.
bool setTimes(const File &file, qint64, qint64 modifiedNs)
{
    return file.isOpen()
        && file.handle()->file.setFileTime(QDateTime::fromMSecsSinceEpoch(msecsOf(modifiedNs)),
                                           QFileDevice::FileModificationTime);
}

// Windows keeps a folder's times on its handle, which the toolkit opens only for files: the folder
// keeps the time of its making.
bool setTimes(const Dir &dir, qint64, qint64)
{
    return dir.isOpen();
}

bool foldsCase(const Dir &dir)
{
    if (!dir.isOpen())
        return false;
    const QString probe = dir.handle()->path + QStringLiteral("/.qinglan-probe-case");
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    const bool folds = QFileInfo::exists(dir.handle()->path + QStringLiteral("/.QINGLAN-PROBE-CASE"));
    QFile::remove(probe);
    return folds;
}

bool keepsModes(const Dir &)
{
    return false;
}

// ---- Links and clones (versions) -----------------------------------------------------------------
// By path, as the rest of this half: the folder handles hold paths (see Dir::Handle above). ReFS
// block cloning is a later step; files are copied.

Dir openFolderBelow(const Dir &root, QByteArrayView relPath)
{
    if (!root.isOpen())
        return Dir();
    Dir at = openFolder(encodePath(root.handle()->path));
    const QString rel = decodePath(relPath);
    for (const QString &part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return Dir();
        at = openFolderAt(at, encodePath(part), Follow::Never);
        if (!at.isOpen())
            return Dir();
    }
    return at;
}

Linked linkFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    const QString a = QDir::toNativeSeparators(childOf(from, fromName));
    const QString b = QDir::toNativeSeparators(childOf(to, toName));
    if (CreateHardLinkW(reinterpret_cast<const wchar_t *>(b.utf16()), reinterpret_cast<const wchar_t *>(a.utf16()),
                        nullptr))
        return Linked::Done;
    switch (GetLastError()) {
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_INVALID_FUNCTION: // FAT and exFAT keep no hard links
    case ERROR_NOT_SUPPORTED:
    case ERROR_TOO_MANY_LINKS:
    case ERROR_ACCESS_DENIED:
        return Linked::Unsupported;
    default:
        return Linked::Failed;
    }
}

Copied cloneFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName,
                   const std::function<bool(const File &made)> &finish, const std::atomic<bool> &stop)
{
    const QString b = childOf(to, toName);
    if (QFileInfo::exists(b))
        return Copied::Failed;
    const File in = openSource(encodePath(childOf(from, fromName)));
    if (!in.isOpen())
        return Copied::Failed;
    File out = createFileAt(to, toName);
    if (!out.isOpen())
        return Copied::Failed;
    bool ok = copyContent(in, out, stop, nullptr) && finish(out);
    ok = close(out) && ok;
    if (!ok) {
        QFile::remove(b);
        return Copied::Failed;
    }
    return Copied::Copied;
}

Linked copyLinkAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    // The target as the system resolves the link's text.
    const QString target = QFileInfo(childOf(from, fromName)).symLinkTarget();
    if (target.isEmpty())
        return Linked::Failed;
    return QFile::link(target, childOf(to, toName)) ? Linked::Done : Linked::Failed;
}

bool liesWithin(const QString &folder, const QString &other)
{
    // Without bind mounts the paths with links resolved tell it; the caller compares those.
    Q_UNUSED(folder);
    Q_UNUSED(other);
    return false;
}

} // namespace fs
