#include "platform/SystemFolders.h"

#include "common/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN

bool isSystemLocation(const QString &path)
{
    // QDir::rootPath() is the root of the drive that SystemDrive names.
    return isInside(QDir(QDir::rootPath()).path(), path, true);
}

#else

// Every path lies under "/", so the whole root cannot be the test: only the system's own folders are.
static bool isSystemPath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return true;
    static const QStringList systemDirs = {
        QStringLiteral("bin"), QStringLiteral("boot"), QStringLiteral("dev"),  QStringLiteral("etc"),
        QStringLiteral("proc"), QStringLiteral("run"), QStringLiteral("sbin"), QStringLiteral("sys"),
        QStringLiteral("usr"), QStringLiteral("var")};
    if (!clean.startsWith(QLatin1Char('/')))
        return false;
    const QString top = clean.section(QLatin1Char('/'), 1, 1);
    return systemDirs.contains(top) || top.startsWith(QLatin1String("lib"));
}

bool isSystemLocation(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (isSystemPath(path))
        return true;
    // A link from a user folder into a system folder writes there all the same; the folder itself may
    // not exist yet (a sub-folder still to be made), so resolve its nearest existing parent.
    QString existing = QDir::cleanPath(path);
    QString rest;
    while (!QFileInfo::exists(existing) && existing.count(QLatin1Char('/')) > 1) {
        rest.prepend(existing.mid(existing.lastIndexOf(QLatin1Char('/'))));
        existing.truncate(existing.lastIndexOf(QLatin1Char('/')));
    }
    const QString real = QFileInfo(existing).canonicalFilePath();
    return !real.isEmpty() && isSystemPath(real + rest);
}

#endif
