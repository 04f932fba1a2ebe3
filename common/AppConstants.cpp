#include "common/AppConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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
