// The Windows half of the file-system calls. An open folder is a handle, and every call relative to a
// folder opens its one name below that handle (NtCreateFile with OBJECT_ATTRIBUTES.RootDirectory), the
// way the Linux half's calls take a descriptor: a folder swapped for a link while a pass works on it
// leads nowhere. Names arrive as UTF-8 and are made the system's UTF-16 here. Where Windows has no call
// of the kind the Linux half makes, the comment at that call says what this half does instead.
#include "platform/FileSystemLocal.h"
#include "platform/FileSystemRemote.h"

#include "common/Md5.h"
#include "common/PauseGate.h"

#include <QDir>
#include <QFileInfo>
#include <QVarLengthArray>

#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

// Some headers of the system leave these out of winternl.h.
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef OBJ_CASE_INSENSITIVE
#define OBJ_CASE_INSENSITIVE 0x00000040
#endif
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace {

// Pieces small enough that a stop is seen well within a second even on a slow disk.
constexpr qint64 kReadPiece = qint64(1) << 20;

// FileLinkInformation of NtSetInformationFile: a second name for an open file, relative to a folder
// handle. Not every winternl.h declares it.
constexpr int kFileLinkInformation = 11;
struct LinkInformation {
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG fileNameLength;
    WCHAR fileName[1];
};

// Everything that names an entry may be shared by others while it is open: no open of a pass keeps
// another program (or another call of the pass) from reading, changing, renaming or removing it.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What opening a folder asks for: listing it, opening below it, its status, waiting on its calls.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Leaves status as this thread's last failure, in the system's error codes that lastFailure reads.
void noteStatus(NTSTATUS status)
{
    SetLastError(RtlNtStatusToDosError(status));
}

// name in the system's text, for a call relative to a folder.
QString wideName(QByteArrayView name)
{
    return QString::fromUtf8(name);
}

// A name that stands for one entry of a folder: not empty, not "." or "..", no separator and no ":"
// (which would name a stream of a file, not an entry). Anything else could lead out of the folder.
bool isOneName(QByteArrayView name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/') || name.contains('\\')
        || name.contains(':')) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// The path as the system's calls take it: its own separators, and the long form ("\\?\") for an
// absolute path, so that no length limit of older calls applies.
std::wstring widePath(const QString &path)
{
    QString p = QDir::toNativeSeparators(QDir::cleanPath(path));
    if (p.size() >= 3 && p.at(1) == QLatin1Char(':') && p.at(2) == QLatin1Char('\\'))
        p.prepend(QStringLiteral("\\\\?\\"));
    else if (p.startsWith(QStringLiteral("\\\\")) && !p.startsWith(QStringLiteral("\\\\?\\")))
        p = QStringLiteral("\\\\?\\UNC\\") + p.mid(2);
    return p.toStdWString();
}

// Opens name below the folder handle root (an empty name: root itself, opened anew). options are
// NtCreateFile's (FILE_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT, ...); disposition FILE_OPEN or
// FILE_CREATE. INVALID_HANDLE_VALUE on failure, its code left for lastFailure.
HANDLE openBelow(HANDLE root, const QString &name, ACCESS_MASK access, ULONG disposition, ULONG options)
{
    if (name.size() * sizeof(WCHAR) > 0xFFFE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t *>(name.utf16()));
    text.Length = USHORT(name.size() * sizeof(WCHAR));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE h = INVALID_HANDLE_VALUE;
    const NTSTATUS status = NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                         kShareAll, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        noteStatus(status);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The attributes of an open entry and, for a reparse point, its tag.
struct Attributes {
    DWORD attributes = 0;
    DWORD reparseTag = 0;
    bool isDir() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
    // A symbolic link or a junction (a mount point too): an entry that stands for another.
    bool isLink() const
    {
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag);
    }
};

bool attributesOf(HANDLE h, Attributes &out)
{
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return false;
    out.attributes = tag.FileAttributes;
    out.reparseTag = tag.ReparseTag;
    return true;
}

// Sets or clears the read-only attribute of the open entry, its other attributes and its times kept.
bool setReadOnly(HANDLE h, bool readOnly)
{
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return false;
    const DWORD was = basic.FileAttributes;
    basic.FileAttributes = readOnly ? (was | FILE_ATTRIBUTE_READONLY) : (was & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (basic.FileAttributes == was)
        return true;
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Zero times leave the times as they are.
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
}

// Marks the open entry for removal once its last handle closes (the handle needs DELETE access).
bool markForRemoval(HANDLE h)
{
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// A handle closed when it goes.
struct Owned {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Owned(HANDLE handle) : h(handle) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// FILETIME (100 ns since 1601) and nanoseconds since the epoch.
constexpr qint64 kEpochIn100Ns = 116444736000000000LL;

qint64 nsOfTicks(qint64 ticks)
{
    return ticks > 0 ? (ticks - kEpochIn100Ns) * 100 : 0;
}

qint64 nsOfFileTime(const FILETIME &t)
{
    return nsOfTicks((qint64(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

FILETIME fileTimeOfNs(qint64 ns)
{
    // Rounded down to whole ticks, before 1970 too.
    const qint64 ticks = (ns >= 0 ? ns / 100 : -((-ns + 99) / 100)) + kEpochIn100Ns;
    FILETIME t;
    t.dwLowDateTime = DWORD(quint64(ticks) & 0xFFFFFFFFu);
    t.dwHighDateTime = DWORD(quint64(ticks) >> 32);
    return t;
}

} // namespace

namespace fs {

// ---- Names and codecs ----------------------------------------------------------------------------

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

// ---- Failures ------------------------------------------------------------------------------------

Failure local::lastFailure()
{
    switch (GetLastError()) {
    case ERROR_SUCCESS:
        return Failure::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NOT_READY: // an unplugged drive
        return Failure::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return Failure::Permission;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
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

QString local::lastFailureText()
{
    const DWORD code = GetLastError();
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString out = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
    LocalFree(text);
    return out;
}

void local::clearFailure()
{
    SetLastError(ERROR_SUCCESS);
}

// ---- Open files and folders ----------------------------------------------------------------------

// A file handle, and for a file opened by openSource its size as the open found it.
struct File::Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    qint64 size = 0;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

File::File() = default;
File::File(std::unique_ptr<Handle> handle) : h(std::move(handle)) {}
File::File(std::unique_ptr<RemoteFile> remote) : r(std::move(remote)) {}
File::File(File &&other) noexcept = default;
File &File::operator=(File &&other) noexcept = default;
File::~File() = default;

// A folder handle: the root of every call relative to the folder.
struct Dir::Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

Dir::Dir() = default;
Dir::Dir(std::unique_ptr<Handle> handle) : h(std::move(handle)) {}
Dir::Dir(std::unique_ptr<RemoteDir> remote) : r(std::move(remote)) {}
Dir::Dir(Dir &&other) noexcept = default;
Dir &Dir::operator=(Dir &&other) noexcept = default;
Dir::~Dir() = default;

namespace {

File fileOf(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return File();
    auto handle = std::make_unique<File::Handle>();
    handle->h = h;
    return File(std::move(handle));
}

// The open entry h as a file for reading, when it is a regular file: a folder or a link opened in its
// place is closed again and never read.
File regularFileOf(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return File();
    Attributes a;
    LARGE_INTEGER size;
    if (!attributesOf(h, a) || a.isDir() || a.isLink() || GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        return File();
    }
    File file = fileOf(h);
    file.handle()->size = size.QuadPart;
    return file;
}

Dir dirOf(HANDLE h)
{
    if (h == INVALID_HANDLE_VALUE)
        return Dir();
    auto handle = std::make_unique<Dir::Handle>();
    handle->h = h;
    return Dir(std::move(handle));
}

HANDLE handleOf(const Dir &dir)
{
    return dir.isOpen() ? dir.handle()->h : INVALID_HANDLE_VALUE;
}

// The open folder's path as the system resolves it, in the given form (VOLUME_NAME_DOS: "\\?\C:\...",
// VOLUME_NAME_GUID: "\\?\Volume{...}\..."); empty when it cannot tell.
QString finalPath(HANDLE h, DWORD form)
{
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), DWORD(buffer.size()), form);
        if (n == 0)
            return QString();
        if (n < buffer.size())
            return QString::fromWCharArray(buffer.data(), int(n));
        buffer.resize(n + 1);
    }
}

// The root of a volume, whether a drive's or one mounted in a folder, resolves to the volume's name
// alone ("\\?\Volume{...}\").
bool isVolumeRoot(HANDLE h)
{
    const QString path = finalPath(h, VOLUME_NAME_GUID);
    return path.startsWith(QStringLiteral("\\\\?\\Volume{")) && path.endsWith(QStringLiteral("}\\"));
}

// Opens name below dir for a call that must never go through a link standing there: the link itself
// is opened (FILE_OPEN_REPARSE_POINT), and the caller looks at what it got.
HANDLE openEntryAt(const Dir &dir, QByteArrayView name, ACCESS_MASK access, ULONG options = 0)
{
    if (!dir.isOpen() || !isOneName(name))
        return INVALID_HANDLE_VALUE;
    return openBelow(handleOf(dir), wideName(name), access, FILE_OPEN, options | FILE_OPEN_REPARSE_POINT);
}

} // namespace

File openSource(const QByteArray &path)
{
    // The system's open by path, links followed; a share mode that leaves the file to its other users.
    return regularFileOf(CreateFileW(widePath(decodePath(path)).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

File local::openFileAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (!dir.isOpen() || name.isEmpty() || !isOneName(name))
        return File();
    const ULONG options = FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY | (follow == Follow::Never ? FILE_OPEN_REPARSE_POINT : 0);
    return regularFileOf(openBelow(handleOf(dir), wideName(name), GENERIC_READ, FILE_OPEN, options));
}

Dir openFolder(const QByteArray &path)
{
    // Backup semantics: the flag that lets CreateFileW open a folder at all.
    const HANDLE h = CreateFileW(widePath(decodePath(path)).c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Dir();
    Attributes a;
    if (!attributesOf(h, a) || !a.isDir()) {
        CloseHandle(h);
        SetLastError(ERROR_DIRECTORY);
        return Dir();
    }
    return dirOf(h);
}

Dir local::openFolderAt(const Dir &dir, QByteArrayView name, Follow follow)
{
    if (!dir.isOpen() || name.isEmpty() || !isOneName(name))
        return Dir();
    const ULONG options = FILE_DIRECTORY_FILE | (follow == Follow::Never ? FILE_OPEN_REPARSE_POINT : 0);
    const HANDLE h = openBelow(handleOf(dir), wideName(name), kFolderAccess, FILE_OPEN, options);
    if (h == INVALID_HANDLE_VALUE)
        return Dir();
    Attributes a;
    // A folder link or a junction opened as itself is a link: never gone through.
    if (!attributesOf(h, a) || !a.isDir() || (follow == Follow::Never && a.isLink())) {
        CloseHandle(h);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return Dir();
    }
    return dirOf(h);
}

// Windows has no call that resolves a whole relative path while refusing every link on the way (the
// Linux half's openat2 with RESOLVE_NO_SYMLINKS): the way is opened one folder at a time, none of them
// through a link.
Dir local::openFolderBelow(const Dir &root, QByteArrayView relPath)
{
    if (!root.isOpen())
        return Dir();
    if (relPath.startsWith('/') || relPath.startsWith('\\'))
        return Dir();
    Dir at = dirOf(openBelow(handleOf(root), QString(), kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE));
    const QByteArray path = relPath.toByteArray();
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

bool local::close(File &file)
{
    if (!file.isOpen())
        return false;
    const HANDLE h = file.handle()->h;
    file.handle()->h = INVALID_HANDLE_VALUE;
    file = File();
    return CloseHandle(h) != 0;
}

void allowManyOpenFiles()
{
    // Windows sets no per-process limit of open handles that a walk could reach.
}

// ---- Status and listing --------------------------------------------------------------------------

namespace {

// The status of the open entry h. A link shows as a link only when it was opened as itself.
bool statusOfHandle(HANDLE h, Status &s)
{
    s = Status();
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    FILE_STANDARD_INFO standard;
    Attributes a;
    if (!GetFileInformationByHandle(h, &info) || !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
        || !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) || !attributesOf(h, a))
        return false;
    s.type = a.isLink() ? Type::Link : a.isDir() ? Type::Dir : Type::File;
    s.size = a.isDir() ? 0 : (qint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.allocated = standard.AllocationSize.QuadPart;
    s.accessedNs = nsOfFileTime(info.ftLastAccessTime);
    s.modifiedNs = nsOfFileTime(info.ftLastWriteTime);
    s.birthNs = nsOfFileTime(info.ftCreationTime);
    // The latest of the times the system keeps: a copy file replaced by a new one (with the old
    // modification time) is born anew, so that the version step never takes it for unchanged.
    s.changedNs = qMax(s.modifiedNs, qMax(s.birthNs, nsOfTicks(basic.ChangeTime.QuadPart)));
    // Windows keeps no permission bits: readable by all, writable unless read-only, folders enterable.
    s.mode = 0444 | ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0 : 0222) | (a.isDir() ? 0111 : 0);
    s.dev = info.dwVolumeSerialNumber;
    s.ino = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.links = info.nNumberOfLinks;
    return true;
}

} // namespace

Status statPath(const QString &path)
{
    Status s;
    const Owned h(CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.ok())
        statusOfHandle(h.h, s);
    return s;
}

bool local::statAt(const Dir &dir, QByteArrayView name, Follow follow, Status &out)
{
    out = Status();
    if (!dir.isOpen() || name.isEmpty() || !isOneName(name))
        return false;
    const Owned h(openBelow(handleOf(dir), wideName(name), FILE_READ_ATTRIBUTES, FILE_OPEN,
                            follow == Follow::Never ? FILE_OPEN_REPARSE_POINT : 0));
    return h.ok() && statusOfHandle(h.h, out);
}

bool local::statOf(const Dir &dir, Status &out)
{
    out = Status();
    return dir.isOpen() && statusOfHandle(handleOf(dir), out);
}

bool local::statOf(const File &file, Status &out)
{
    out = Status();
    return file.isOpen() && statusOfHandle(file.handle()->h, out);
}

bool local::readNames(const Dir &dir, const std::function<void(QByteArrayView name, Type type)> &visit)
{
    if (!dir.isOpen())
        return false;
    // The listing reads through a handle of its own (the folder opened anew below itself), so that
    // the folder's stays usable for the calls relative to it.
    const Owned listing(openBelow(handleOf(dir), QString(), FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE));
    if (!listing.ok())
        return false;
    std::vector<quint64> buffer(64 * 1024 / sizeof(quint64)); // aligned as the entries need
    const DWORD bytes = DWORD(buffer.size() * sizeof(quint64));
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(listing.h, kind, buffer.data(), bytes))
            return GetLastError() == ERROR_NO_MORE_FILES;
        const char *at = reinterpret_cast<const char *>(buffer.data());
        for (;;) {
            const auto *e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(at);
            const QString name = QString::fromWCharArray(e->FileName, int(e->FileNameLength / sizeof(WCHAR)));
            if (name != QLatin1String(".") && name != QLatin1String("..")) {
                // For a reparse point the listing holds its tag where extended attributes' size goes.
                const bool link = (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(e->EaSize);
                const QByteArray bytesOfName = name.toUtf8();
                visit(QByteArrayView(bytesOfName), link                                          ? Type::Link
                                                   : (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Type::Dir
                                                                                                   : Type::File);
            }
            if (e->NextEntryOffset == 0)
                break;
            at += e->NextEntryOffset;
        }
    }
}

// ---- Reading -------------------------------------------------------------------------------------

bool opensForReading(const QByteArray &path)
{
    const Owned h(CreateFileW(widePath(decodePath(path)).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.ok();
}

// Windows has no access test by name (the Linux half's faccessat): the file is opened for reading
// below the folder and closed at once, never read.
bool local::readableAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const Owned h(openBelow(handleOf(dir), wideName(name), FILE_READ_DATA, FILE_OPEN, FILE_NON_DIRECTORY_FILE));
    return h.ok();
}

// Access goes by access lists the status does not show: every file is asked of readableAt.
Reader currentReader()
{
    return Reader();
}

bool local::accessByModes(const Dir &)
{
    return false;
}

qint64 local::openedSize(const File &source)
{
    return source.handle()->size;
}

namespace {

// Reads up to n bytes at the file's position: the count read, 0 at the end, -1 on an error.
qint64 readPiece(HANDLE h, char *data, qint64 n)
{
    DWORD got = 0;
    if (!ReadFile(h, data, DWORD(n), &got, nullptr))
        return -1;
    return qint64(got);
}

bool writeAll(HANDLE h, const char *data, qint64 n)
{
    while (n > 0) {
        DWORD wrote = 0;
        if (!WriteFile(h, data, DWORD(qMin(n, kReadPiece)), &wrote, nullptr) || wrote == 0)
            return false;
        data += wrote;
        n -= wrote;
    }
    return true;
}

} // namespace

qint64 local::readSome(const File &file, char *into, qint64 size)
{
    return readPiece(file.handle()->h, into, size);
}

bool local::digestFile(const File &file, Md5 &digest, const std::atomic<bool> *stop)
{
    if (!file.isOpen())
        return false;
    // One buffer per thread for all the files it digests.
    thread_local QByteArray buffer(int(kReadPiece), Qt::Uninitialized);
    for (;;) {
        if (stop)
            pausegate::holdWhilePaused(*stop);
        if (stop && *stop)
            return false;
        const qint64 n = readPiece(file.handle()->h, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        digest.add(QByteArrayView(buffer.constData(), n));
    }
}

namespace {

// Reads up to n bytes, as many as the file still has: short only at its end; -1 on failure.
qint64 readFully(HANDLE h, char *data, qint64 n)
{
    qint64 got = 0;
    while (got < n) {
        const qint64 k = readPiece(h, data + got, n - got);
        if (k < 0)
            return -1;
        if (k == 0)
            break;
        got += k;
    }
    return got;
}

} // namespace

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
        const qint64 n = readFully(a.handle()->h, left.data(), left.size());
        const qint64 m = readFully(b.handle()->h, right.data(), right.size());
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

// ---- Writing and removal -------------------------------------------------------------------------

// Windows offers no file without a name that gets one later (the Linux half's O_TMPFILE): the copy
// goes through a named temporary file.
File local::createUnnamedIn(const Dir &)
{
    return File();
}

Named local::nameUnnamedAt(const File &, const Dir &, QByteArrayView)
{
    return Named::Failed;
}

// A new file never opens what stands at its name (FILE_CREATE fails there, on a link too). Windows has
// no mode bits to make it its owner's alone: it gets the permissions its folder passes on to new files,
// those of the copy folder.
File local::createFileAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return File();
    const ACCESS_MASK access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE;
    return fileOf(openBelow(handleOf(dir), wideName(name), access, FILE_CREATE, FILE_NON_DIRECTORY_FILE));
}

bool local::writeContent(const File &file, QByteArrayView data)
{
    return file.isOpen() && writeAll(file.handle()->h, data.constData(), data.size());
}

bool local::copyContent(const File &source, const File &out, const std::atomic<bool> &stop, Md5 *digest)
{
    const HANDLE in = source.handle()->h;
    const HANDLE to = out.handle()->h;
    QByteArray buffer(int(qBound(qint64(64) << 10, source.handle()->size, kReadPiece)), Qt::Uninitialized);
    for (;;) {
        pausegate::holdWhilePaused(stop);
        if (stop)
            return false;
        const qint64 n = readPiece(in, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buffer.constData(), n))
            return false;
        if (digest)
            digest->add(QByteArrayView(buffer.constData(), n));
    }
}

namespace {

// Renames the open entry h to name below toDir, relative to that folder's handle.
bool renameHandle(HANDLE h, const Dir &toDir, const QString &name, bool replace)
{
    const qsizetype bytes = qsizetype(sizeof(FILE_RENAME_INFO)) + name.size() * qsizetype(sizeof(WCHAR));
    QVarLengthArray<quint64, 64> storage((bytes + 7) / 8);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(storage.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = handleOf(toDir);
    info->FileNameLength = DWORD(name.size() * sizeof(WCHAR));
    memcpy(info->FileName, name.utf16(), size_t(name.size()) * sizeof(WCHAR));
    return SetFileInformationByHandle(h, FileRenameInfo, info, DWORD(bytes));
}

// Removes the entry h (opened with DELETE access, as itself): a read-only one has the attribute
// cleared first, which Windows asks before a removal.
bool removeHandle(HANDLE h)
{
    if (markForRemoval(h))
        return true;
    if (GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    return setReadOnly(h, false) && markForRemoval(h);
}

} // namespace

// A rename relative to both folders' handles: the entry is opened below fromDir as itself (a link
// stays the link) and renamed to a name below toDir's handle. Windows replaces a file or a link in one
// step but never a folder; an empty folder at to is removed first when replacing, the one place where
// this half takes two steps for the Linux half's one.
bool local::renameAt(const Dir &fromDir, QByteArrayView from, const Dir &toDir, QByteArrayView to, bool replace)
{
    if (!fromDir.isOpen() || !toDir.isOpen() || !isOneName(from) || !isOneName(to))
        return false;
    const Owned h(openEntryAt(fromDir, from, DELETE | FILE_READ_ATTRIBUTES));
    if (!h.ok())
        return false;
    const QString target = wideName(to);
    if (renameHandle(h.h, toDir, target, replace))
        return true;
    if (!replace || GetLastError() != ERROR_ACCESS_DENIED)
        return false;
    {
        // Removed as the handle closes; a folder that is not empty stays, and so the rename fails.
        const Owned there(openEntryAt(toDir, to, DELETE | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE));
        Attributes a;
        if (!there.ok() || !attributesOf(there.h, a) || a.isLink() || !markForRemoval(there.h))
            return false;
    }
    return renameHandle(h.h, toDir, target, replace);
}

// Windows keeps no mode bits for a folder: mode goes unused.
bool local::makeDirAt(const Dir &dir, QByteArrayView name, quint32)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const Owned h(openBelow(handleOf(dir), wideName(name), FILE_LIST_DIRECTORY, FILE_CREATE, FILE_DIRECTORY_FILE));
    return h.ok();
}

bool local::unlinkAt(const Dir &dir, QByteArrayView name)
{
    const Owned h(openEntryAt(dir, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    Attributes a;
    if (!h.ok() || !attributesOf(h.h, a))
        return false;
    // A folder link or a junction goes as the link; a folder itself never.
    if (a.isDir() && !a.isLink()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return removeHandle(h.h);
}

namespace {

// Removes h, the open folder (opened as itself, with DELETE access), with everything below it.
bool removeFolderHandle(HANDLE h)
{
    Dir folder = dirOf(openBelow(h, QString(), kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE));
    if (!folder.isOpen())
        return false;
    std::vector<QByteArray> names;
    if (!readNames(folder, [&names](QByteArrayView name, Type) { names.push_back(name.toByteArray()); }))
        return false;
    bool all = true;
    for (const QByteArray &name : names)
        all = removeTreeAt(folder, name) && all;
    folder = Dir();
    return all && removeHandle(h);
}

} // namespace

// As rm -rf, every folder opened below its parent's handle as itself: a link or a junction goes as the
// link alone and is never entered. A volume mounted in a folder is a junction on Windows that leads to
// the root of that volume: it is neither entered nor removed, and so neither are the folders on the way.
bool local::removeTreeAt(const Dir &dir, QByteArrayView name)
{
    if (!dir.isOpen() || !isOneName(name))
        return false;
    const Owned h(openEntryAt(dir, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    if (!h.ok())
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    Attributes a;
    if (!attributesOf(h.h, a))
        return false;
    if (a.isLink() && a.reparseTag == DWORD(IO_REPARSE_TAG_MOUNT_POINT)) {
        const Owned target(openBelow(handleOf(dir), wideName(name), FILE_READ_ATTRIBUTES, FILE_OPEN, FILE_DIRECTORY_FILE));
        if (target.ok() && isVolumeRoot(target.h))
            return false;
    }
    if (!a.isDir() || a.isLink())
        return removeHandle(h.h);
    return removeFolderHandle(h.h);
}

// Windows keeps no permission bits: the read-only attribute is what follows them, and a copy keeps it
// off (as the copy written by the pass is its own to replace next time).
bool local::setMode(const File &file, quint32)
{
    return file.isOpen() && setReadOnly(file.handle()->h, false);
}

bool local::setMode(const Dir &dir, quint32)
{
    return dir.isOpen();
}

bool local::setModeAt(const Dir &dir, QByteArrayView name, quint32)
{
    const Owned h(openEntryAt(dir, name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    Attributes a;
    return h.ok() && attributesOf(h.h, a) && !a.isLink() && setReadOnly(h.h, false);
}

// Owners are not given on Windows (no call sets one for an ordinary user): a copy belongs to the user
// who makes it.
bool local::setOwner(const File &, qint64, qint64)
{
    return true;
}

bool local::setOwner(const Dir &, qint64, qint64)
{
    return true;
}

bool local::setOwnerAt(const Dir &, QByteArrayView, qint64, qint64)
{
    return true;
}

namespace {

bool setTimesOf(HANDLE h, qint64 accessedNs, qint64 modifiedNs)
{
    const FILETIME accessed = fileTimeOfNs(accessedNs);
    const FILETIME modified = fileTimeOfNs(modifiedNs);
    return SetFileTime(h, nullptr, &accessed, &modified) != 0;
}

} // namespace

bool local::setTimes(const File &file, qint64 accessedNs, qint64 modifiedNs)
{
    return file.isOpen() && setTimesOf(file.handle()->h, accessedNs, modifiedNs);
}

// A folder's handle is opened for reading only; its times go through the folder opened anew below
// itself for writing its attributes.
bool local::setTimes(const Dir &dir, qint64 accessedNs, qint64 modifiedNs)
{
    if (!dir.isOpen())
        return false;
    const Owned h(openBelow(handleOf(dir), QString(), FILE_WRITE_ATTRIBUTES, FILE_OPEN, FILE_DIRECTORY_FILE));
    return h.ok() && setTimesOf(h.h, accessedNs, modifiedNs);
}

// ---- Probes --------------------------------------------------------------------------------------

namespace {

// A probe file of this process in dir, removed when it goes: a name no copy ever has, in lower case.
class ProbeFile
{
public:
    explicit ProbeFile(const Dir &dir)
    {
        static std::atomic<unsigned> serial{0};
        name = QStringLiteral(".qinglan-probe-%1-%2").arg(GetCurrentProcessId(), 0, 16).arg(serial.fetch_add(1), 0, 16);
        h = dir.isOpen() ? openBelow(handleOf(dir), name, GENERIC_WRITE | DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE)
                         : INVALID_HANDLE_VALUE;
    }
    ~ProbeFile()
    {
        if (h != INVALID_HANDLE_VALUE) {
            markForRemoval(h);
            CloseHandle(h);
        }
    }
    ProbeFile(const ProbeFile &) = delete;
    ProbeFile &operator=(const ProbeFile &) = delete;

    QString name;
    HANDLE h = INVALID_HANDLE_VALUE;
};

} // namespace

// Whether the probe's name in upper case opens the probe, as the calls of this half look names up.
bool local::foldsCase(const Dir &dir)
{
    const ProbeFile probe(dir);
    if (probe.h == INVALID_HANDLE_VALUE)
        return false;
    const Owned upper(openBelow(handleOf(dir), probe.name.toUpper(), FILE_READ_ATTRIBUTES, FILE_OPEN,
                                FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT));
    if (!upper.ok())
        return false;
    BY_HANDLE_FILE_INFORMATION a;
    BY_HANDLE_FILE_INFORMATION b;
    return GetFileInformationByHandle(upper.h, &a) && GetFileInformationByHandle(probe.h, &b)
        && a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool local::keepsModes(const Dir &)
{
    return false;
}

namespace {

// Every folder a volume is mounted on (drive roots included), as "\\?\" paths ending in "\".
QStringList mountPoints()
{
    QStringList points;
    wchar_t volume[MAX_PATH + 1];
    const HANDLE find = FindFirstVolumeW(volume, MAX_PATH + 1);
    if (find == INVALID_HANDLE_VALUE)
        return points;
    do {
        std::vector<wchar_t> names(1024);
        DWORD needed = 0;
        if (!GetVolumePathNamesForVolumeNameW(volume, names.data(), DWORD(names.size()), &needed)) {
            if (GetLastError() != ERROR_MORE_DATA)
                continue;
            names.resize(needed);
            if (!GetVolumePathNamesForVolumeNameW(volume, names.data(), DWORD(names.size()), &needed))
                continue;
        }
        for (const wchar_t *p = names.data(); *p; p += wcslen(p) + 1)
            points << QStringLiteral("\\\\?\\") + QString::fromWCharArray(p);
    } while (FindNextVolumeW(find, volume, MAX_PATH + 1));
    FindVolumeClose(find);
    return points;
}

} // namespace

// Windows has no bind mounts: a mount root is the root of a volume.
bool local::isMountRoot(const Dir &dir)
{
    return dir.isOpen() && isVolumeRoot(handleOf(dir));
}

// Windows lists the folders volumes are mounted on (the Linux half reads the mount table): one of them
// below the open folder is a mount it holds.
bool local::holdsMount(const Dir &dir)
{
    if (!dir.isOpen())
        return true;
    QString where = finalPath(handleOf(dir), VOLUME_NAME_DOS);
    // Without it nobody can tell: the folder is taken to hold one, and is not moved.
    if (where.isEmpty())
        return true;
    if (!where.endsWith(QLatin1Char('\\')))
        where.append(QLatin1Char('\\'));
    const QStringList points = mountPoints();
    for (const QString &point : points) {
        if (point.size() > where.size() && point.startsWith(where, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---- Links and clones (versions) -----------------------------------------------------------------

// The second name is given relative to the target folder's handle (NtSetInformationFile with
// FileLinkInformation and a root folder), the file opened below its own folder as itself.
Linked local::linkFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    if (!to.isOpen() || !isOneName(toName))
        return Linked::Failed;
    const Owned h(openEntryAt(from, fromName, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_NON_DIRECTORY_FILE));
    if (!h.ok())
        return Linked::Failed;
    const QString name = wideName(toName);
    const qsizetype bytes = qsizetype(sizeof(LinkInformation)) + name.size() * qsizetype(sizeof(WCHAR));
    QVarLengthArray<quint64, 64> storage((bytes + 7) / 8);
    auto *info = reinterpret_cast<LinkInformation *>(storage.data());
    info->replaceIfExists = FALSE;
    info->rootDirectory = handleOf(to);
    info->fileNameLength = ULONG(name.size() * sizeof(WCHAR));
    memcpy(info->fileName, name.utf16(), size_t(name.size()) * sizeof(WCHAR));
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = NtSetInformationFile(h.h, &io, info, ULONG(bytes), FILE_INFORMATION_CLASS(kFileLinkInformation));
    if (status >= 0)
        return Linked::Done;
    noteStatus(status);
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

// Copied byte for byte: ReFS block cloning (FSCTL_DUPLICATE_EXTENTS_TO_FILE, the Linux half's FICLONE)
// is not asked for. The new file is removed through its own handle on any failure.
Copied local::cloneFileAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName,
                   const std::function<bool(const File &made)> &finish, const std::atomic<bool> &stop)
{
    const File in = regularFileOf(openEntryAt(from, fromName, GENERIC_READ, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY));
    if (!in.isOpen())
        return Copied::Failed;
    File out = local::createFileAt(to, toName);
    if (!out.isOpen())
        return Copied::Failed;
    bool ok = local::copyContent(in, out, stop, nullptr) && finish(out);
    DWORD saved = GetLastError();
    if (!ok)
        markForRemoval(out.handle()->h);
    if (!local::close(out) && ok) {
        // The handle is gone with the failed close: the new file goes by its name below its folder.
        ok = false;
        saved = GetLastError();
        const Owned made(openEntryAt(to, toName, DELETE, FILE_NON_DIRECTORY_FILE));
        if (made.ok())
            markForRemoval(made.h);
    }
    SetLastError(saved);
    return ok ? Copied::Copied : Copied::Failed;
}

bool local::recordModeAt(const Dir &dir, QByteArrayView name, quint32 mode)
{
    // Windows keeps no permission bits to give back: nothing is made read-only for them.
    Q_UNUSED(dir);
    Q_UNUSED(name);
    Q_UNUSED(mode);
    return false;
}

bool local::recordedModeAt(const Dir &dir, QByteArrayView name, quint32 &mode)
{
    Q_UNUSED(dir);
    Q_UNUSED(name);
    Q_UNUSED(mode);
    return false;
}

// The toolkit reports no owners of links here: the folder as its path opens it.
Dir openFolderTrusting(const QByteArray &path, unsigned user, QByteArray *foreignLink)
{
    Q_UNUSED(user);
    Q_UNUSED(foreignLink);
    return openFolder(path);
}

// What the link says, as the toolkit reads the link found below the folder's own path.
QByteArray local::readLinkAt(const Dir &dir, QByteArrayView name)
{
    const QString folder = dir.isOpen() && isOneName(name) ? finalPath(handleOf(dir), VOLUME_NAME_DOS) : QString();
    if (folder.isEmpty())
        return QByteArray();
    return encodePath(QFileInfo(folder + QLatin1Char('\\') + decodeName(name)).symLinkTarget());
}

// The link's own data (its reparse point, read with FSCTL_GET_REPARSE_POINT) is given to a new entry
// made below the target folder, so the copy says exactly what the link says, relative or not. Windows
// lets only some users make symbolic links (a privilege): without it the copy fails.
Linked local::copyLinkAt(const Dir &from, QByteArrayView fromName, const Dir &to, QByteArrayView toName)
{
    if (!to.isOpen() || !isOneName(toName))
        return Linked::Failed;
    const Owned link(openEntryAt(from, fromName, FILE_READ_ATTRIBUTES));
    Attributes a;
    if (!link.ok() || !attributesOf(link.h, a) || !a.isLink())
        return Linked::Failed;
    std::vector<quint64> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(quint64));
    DWORD got = 0;
    if (!DeviceIoControl(link.h, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), DWORD(data.size() * sizeof(quint64)),
                         &got, nullptr))
        return Linked::Failed;
    const ULONG options = a.isDir() ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE;
    const HANDLE made = openBelow(handleOf(to), wideName(toName), FILE_WRITE_ATTRIBUTES | FILE_WRITE_DATA | DELETE,
                                  FILE_CREATE, options | FILE_OPEN_REPARSE_POINT);
    if (made == INVALID_HANDLE_VALUE)
        return Linked::Failed;
    const Owned madeOwned(made);
    DWORD none = 0;
    if (DeviceIoControl(made, FSCTL_SET_REPARSE_POINT, data.data(), got, nullptr, 0, &none, nullptr))
        return Linked::Done;
    const DWORD error = GetLastError();
    markForRemoval(made);
    SetLastError(error);
    // A file system that keeps no reparse points (FAT, exFAT) keeps no links.
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ? Linked::Unsupported : Linked::Failed;
}

bool liesWithin(const QString &folder, const QString &other)
{
    // Without bind mounts the paths with links resolved tell it; the caller compares those.
    Q_UNUSED(folder);
    Q_UNUSED(other);
    return false;
}

} // namespace fs
