#include "platform/Trash.h"

#include <QFile>

#ifdef Q_OS_WIN

bool moveToTrash(const QString &path)
{
    return QFile::moveToTrash(path);
}

bool moveToTrashAt(const fs::Dir &dir, QByteArrayView name, const QByteArray &path)
{
    return dir.isOpen() && !name.isEmpty() && QFile::moveToTrash(fs::decodePath(path));
}

#else

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// The freedesktop.org trash: an item goes by a rename relative to its folder into files/ of a trash
// folder, described by info/<name>.trashinfo, so that file managers can list and restore it. Items on
// the home trash's volume go to the home trash; others to their own volume's trash. Nothing is ever
// copied across volumes, so an item either lands whole in a trash or stays where it is.

namespace {

constexpr int kNameMax = 255;
const QString kInfoSuffix = QStringLiteral(".trashinfo");

bool lstatPath(const QString &path, struct stat *st)
{
    return ::lstat(fs::encodePath(path).constData(), st) == 0;
}

// A folder of the trash, made private when it has to be created. Links are refused where the trash
// rules ask for it (the volume trash), so an item is never renamed into somebody else's folder.
bool ensurePrivateDir(const QString &path, bool refuseLink)
{
    if (::mkdir(fs::encodePath(path).constData(), 0700) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    if (refuseLink) {
        struct stat st;
        return lstatPath(path, &st) && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
    }
    return fs::statPath(path).type == fs::Type::Dir;
}

// The folder at path, opened the way the trash rules allow: for a volume trash never through a link
// and only when it is the user's own.
fs::Dir openTrashDir(const QString &path, bool refuseLink)
{
    if (!refuseLink)
        return fs::openFolder(fs::encodePath(path));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const fs::Dir parent = fs::openFolder(fs::encodePath(slash <= 0 ? QStringLiteral("/") : path.left(slash)));
    fs::Dir dir = fs::openFolderAt(parent, fs::encodePath(path.mid(slash + 1)), fs::Follow::Never);
    fs::Status st;
    if (!dir.isOpen() || !fs::statOf(dir, st) || st.uid != ::getuid())
        return fs::Dir();
    return dir;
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
        return fs::encodePath(s + number + suffix + kInfoSuffix).size() <= kNameMax;
    };
    while (!stem.isEmpty() && !fits(stem))
        stem.chop(1);
    while (!suffix.isEmpty() && !fits(stem))
        suffix.chop(1);
    return stem + number + suffix;
}

// Puts the item name inside dir into trashDir (files/ and info/ made when missing). pathValue is what
// the info file records as the original location: absolute for the home trash, relative to the volume
// otherwise.
bool trashInto(const QString &trashDir, const fs::Dir &dir, QByteArrayView itemName, const QByteArray &pathValue,
               bool refuseLinks)
{
    const QString filesPath = trashDir + QStringLiteral("/files");
    const QString infoPath = trashDir + QStringLiteral("/info");
    if (!ensurePrivateDir(filesPath, refuseLinks) || !ensurePrivateDir(infoPath, refuseLinks))
        return false;
    const fs::Dir filesDir = openTrashDir(filesPath, refuseLinks);
    const fs::Dir infoDir = openTrashDir(infoPath, refuseLinks);
    if (!filesDir.isOpen() || !infoDir.isOpen())
        return false;

    const QByteArray content = QByteArrayLiteral("[Trash Info]\nPath=") + pathValue.toPercentEncoding("/")
        + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1()
        + QByteArrayLiteral("\n");
    const QString name = fs::decodePath(itemName);
    for (int n = 1; n < 100000; ++n) {
        const QByteArray candidate = fs::encodePath(candidateName(name, n));
        fs::Status st;
        if (fs::statAt(filesDir, candidate, fs::Follow::Never, st))
            continue;
        // The info file is made first and exclusively: it reserves the name against other trashers.
        const QByteArray infoName = candidate + fs::encodePath(kInfoSuffix);
        fs::File info = fs::createFileAt(infoDir, infoName);
        if (!info.isOpen()) {
            if (fs::statAt(infoDir, infoName, fs::Follow::Never, st))
                continue;
            return false;
        }
        const bool written = fs::writeContent(info, content);
        const bool closed = fs::close(info);
        if (!written || !closed) {
            fs::unlinkAt(infoDir, infoName);
            return false;
        }
        if (fs::renameAt(dir, itemName, filesDir, candidate, false))
            return true;
        const int renameError = errno;
        fs::unlinkAt(infoDir, infoName);
        if (renameError != EEXIST && renameError != ENOTEMPTY)
            return false;
    }
    return false;
}

// $topdir/.Trash/$uid when the administrator prepared a shared sticky .Trash, then $topdir/.Trash-$uid.
bool trashOnVolume(const QString &topdir, const fs::Dir &dir, QByteArrayView name, const QByteArray &relativePath)
{
    const QString uid = QString::number(::getuid());
    const QString root = topdir.endsWith(QLatin1Char('/')) ? topdir.left(topdir.size() - 1) : topdir;
    const QString shared = root + QStringLiteral("/.Trash");
    struct stat st;
    if (lstatPath(shared, &st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QString own = shared + QLatin1Char('/') + uid;
        if (ensurePrivateDir(own, true) && trashInto(own, dir, name, relativePath, true))
            return true;
    }
    const QString own = root + QStringLiteral("/.Trash-") + uid;
    return ensurePrivateDir(own, true) && trashInto(own, dir, name, relativePath, true);
}

bool isOneName(QByteArrayView name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

} // namespace

bool moveToTrashAt(const fs::Dir &dir, QByteArrayView name, const QByteArray &path)
{
    fs::Status st;
    if (!dir.isOpen() || !isOneName(name) || !fs::statAt(dir, name, fs::Follow::Never, st))
        return false;
    if (st.type == fs::Type::Dir) {
        // A rename would carry a mount along, into a trash that is emptied some day.
        const fs::Dir folder = fs::openFolderAt(dir, name, fs::Follow::Never);
        if (!folder.isOpen() || fs::isMountRoot(folder) || fs::holdsMount(folder))
            return false;
    }
    const QString item = fs::decodePath(path);
    const QString parent = item.left(std::max<qsizetype>(1, item.lastIndexOf(QLatin1Char('/'))));
    const QString itemRoot = mountRoot(parent);
    const QString homeTrash = dataHome() + QStringLiteral("/Trash");
    if (itemRoot == mountRoot(nearestExisting(homeTrash))) {
        if (!QDir().mkpath(dataHome()) || !ensurePrivateDir(homeTrash, false))
            return false;
        return trashInto(homeTrash, dir, name, path, false);
    }
    if (itemRoot.isEmpty())
        return false;
    const QString relative = QDir(itemRoot).relativeFilePath(item);
    if (relative.startsWith(QLatin1String("..")) || relative == QLatin1String("."))
        return false;
    return trashOnVolume(itemRoot, dir, name, fs::encodePath(relative));
}

bool moveToTrash(const QString &path)
{
    QString given = path;
    while (given.size() > 1 && given.endsWith(QLatin1Char('/')))
        given.chop(1);
    const QFileInfo info(given);
    const QString name = info.fileName();
    if (given.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The folder holding the item, with links resolved; the item itself is taken as it stands.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    const fs::Dir dir = fs::openFolder(fs::encodePath(parent));
    const QString item = (parent == QLatin1String("/") ? QString() : parent) + QLatin1Char('/') + name;
    return moveToTrashAt(dir, fs::encodePath(name), fs::encodePath(item));
}

#endif
