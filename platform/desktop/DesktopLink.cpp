#include "platform/desktop/DesktopLink.h"

#include "common/AppConstants.h"
#include "common/Paths.h"

#include <QCoreApplication>
#include <QFile>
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
    // The outcome of link() is not what counts: a link made earlier is a success too.
    QFile::link(desktopLinkTarget(), link);
    return isFile(link);
}
