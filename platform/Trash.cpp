#include "platform/Trash.h"

#include <QFile>

#ifdef Q_OS_WIN

bool moveToTrash(const QString &path)
{
    return QFile::moveToTrash(path);
}

#else

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The freedesktop.org trash: an item goes by rename() into files/ of a trash folder, described by
// info/<name>.trashinfo, so that file managers can list and restore it. Items on the home trash's
// volume go to the home trash; others to their own volume's trash. Nothing is ever copied across
// volumes, so an item either lands whole in a trash or stays where it is.

namespace {

constexpr int kNameMax = 255;
const QString kInfoSuffix = QStringLiteral(".trashinfo");

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

bool lstatPath(const QString &path, struct stat *st)
{
    return ::lstat(nativePath(path).constData(), st) == 0;
}

// A folder of the trash, made private when it has to be created. Links are refused where the trash
// rules ask for it (the volume trash), so an item is never renamed into somebody else's folder.
bool ensurePrivateDir(const QString &path, bool refuseLink)
{
    if (::mkdir(nativePath(path).constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    struct stat st;
    if (refuseLink) {
        if (!lstatPath(path, &st) || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            return false;
        return true;
    }
    return ::stat(nativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString dataHome()
{
    const QString xdg = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString nearestExisting(QString path)
{
    while (!QFileInfo::exists(path) && path.size() > 1)
        path = QFileInfo(path).absolutePath();
    return path;
}

QString mountRoot(const QString &path)
{
    return QStorageInfo(path).rootPath();
}

// The name under files/: the item's own name, or "stem.N.suffix" when taken; short enough that its
// info file name still fits the file system's name limit.
QString candidateName(const QString &name, int n)
{
    QString stem = name;
    QString suffix;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        stem = name.left(dot);
        suffix = name.mid(dot);
    }
    const QString number = n > 1 ? QStringLiteral(".") + QString::number(n) : QString();
    auto fits = [&](const QString &s) {
        return nativePath(s + number + suffix + kInfoSuffix).size() <= kNameMax;
    };
    while (!stem.isEmpty() && !fits(stem))
        stem.chop(1);
    while (!suffix.isEmpty() && !fits(stem))
        suffix.chop(1);
    return stem + number + suffix;
}

bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = nativePath(from);
    const QByteArray dst = nativePath(to);
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    struct stat st;
    if (::lstat(dst.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(src.constData(), dst.constData()) == 0;
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Puts item into trashDir (files/ and info/ made when missing). pathValue is what the info file
// records as the original location: absolute for the home trash, relative to the volume otherwise.
bool trashInto(const QString &trashDir, const QString &item, const QString &pathValue, bool refuseLinks)
{
    const QString filesDir = trashDir + QStringLiteral("/files");
    const QString infoDir = trashDir + QStringLiteral("/info");
    if (!ensurePrivateDir(filesDir, refuseLinks) || !ensurePrivateDir(infoDir, refuseLinks))
        return false;

    const QByteArray content = QByteArrayLiteral("[Trash Info]\nPath=")
        + nativePath(pathValue).toPercentEncoding("/") + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
        + QByteArrayLiteral("\n");
    const QString name = QFileInfo(item).fileName();
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = candidateName(name, n);
        const QString target = filesDir + QLatin1Char('/') + candidate;
        struct stat st;
        if (lstatPath(target, &st))
            continue;
        // The info file is made first and exclusively: it reserves the name against other trashers.
        const QByteArray infoPath = nativePath(infoDir + QLatin1Char('/') + candidate + kInfoSuffix);
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = writeAll(fd, content);
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(infoPath.constData());
            return false;
        }
        if (renameNoReplace(item, target))
            return true;
        const int renameError = errno;
        ::unlink(infoPath.constData());
        if (renameError != EEXIST && renameError != ENOTEMPTY)
            return false;
    }
    return false;
}

// $topdir/.Trash/$uid when the administrator prepared a shared sticky .Trash, then $topdir/.Trash-$uid.
bool trashOnVolume(const QString &topdir, const QString &item, const QString &relativePath)
{
    const QString uid = QString::number(::getuid());
    const QString root = topdir.endsWith(QLatin1Char('/')) ? topdir.left(topdir.size() - 1) : topdir;
    const QString shared = root + QStringLiteral("/.Trash");
    struct stat st;
    if (lstatPath(shared, &st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (ensurePrivateDir(own, true) && trashInto(own, item, relativePath, true))
            return true;
    }
    const QString own = root + QStringLiteral("/.Trash-") + uid;
    return ensurePrivateDir(own, true) && trashInto(own, item, relativePath, true);
}

} // namespace

bool moveToTrash(const QString &path)
{
    QString given = path;
    while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
        given.chop(1);
    const QFileInfo info(given);
    const QString name = info.fileName();
    struct stat st;
    if (given.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || !lstatPath(given, &st))
        return false;
    // The folder holding the item, with links resolved; the item itself is taken as it stands.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    const QString item = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + name;

    const QString itemRoot = mountRoot(parent);
    const QString homeTrash = dataHome() + QStringLiteral("/Trash");
    if (itemRoot == mountRoot(nearestExisting(homeTrash))) {
        if (!QDir().mkpath(dataHome()) || !ensurePrivateDir(homeTrash, false))
            return false;
        return trashInto(homeTrash, item, item, false);
    }
    if (itemRoot.isEmpty())
        return false;
    const QString relative = QDir(itemRoot).relativeFilePath(item);
    if (relative.startsWith(QLatin1String("..")) || relative == QLatin1String("."))
        return false;
    return trashOnVolume(itemRoot, item, relative);
}

#endif
