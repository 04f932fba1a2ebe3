#include "platform/desktop/DesktopLink.h"

#include "common/AppConstants.h"
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString desktopLinkPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/青岚鸽备份.lnk");
}

QString desktopLinkTarget()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + AppConstants(QStringLiteral("exeName"));
#else
    return QCoreApplication::applicationFilePath();
#endif
}

bool makeDesktopLink()
{
    const QString link = desktopLinkPath();
    // A new account's desktop may be named in its configuration and not made yet.
    QDir().mkpath(QFileInfo(link).absolutePath());
    // The outcome of link() is not what counts: a link made earlier is a success too.
    QFile::link(desktopLinkTarget(), link);
    return isFile(link);
}
