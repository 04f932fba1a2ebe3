#include "app/AppConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The pictures are compiled into the core library, and a static library contributes only the objects
// that something refers to. Registering them from here, where the icon's name lives, keeps them in
// every program that asks for an icon; a second registration by their own initialiser is ignored.
int qInitResources_resources();
static const int picturesRegistered = qInitResources_resources();

QString AppConstants(const QString &key)
{
    if (key == QLatin1String("appName"))
        return QStringLiteral("青岚鸽文件备份软件 v1.0.1");
    if (key == QLatin1String("exeName"))
        return QStringLiteral("青岚鸽备份.exe");
    if (key == QLatin1String("regName"))
        return QStringLiteral("QingLanGeBak");
    if (key == QLatin1String("headIcon"))
        return QStringLiteral(":/icons/images/icon.png");
    if (key == QLatin1String("devPath"))
        return QStringLiteral(QINGLAN_DEV_PATH);
    return QString();
}

QString devTreeMarker()
{
    return QStringLiteral(QINGLAN_DEV_MARKER);
}

void setupWorkingDirectory()
{
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    if (QFileInfo(QStringLiteral("data/main.db")).isFile())
        return;
    const QString dev = AppConstants(QStringLiteral("devPath"));
    if (!dev.isEmpty() && QFileInfo(dev).isDir())
        QDir::setCurrent(dev);
}
