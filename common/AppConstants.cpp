#include "common/AppConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

bool isInstalledBuild()
{
    return QINGLAN_INSTALLED_BUILD;
}

QString chooseApplicationFolder(bool installedBuild, const QString &exeDir, const QString &devPath)
{
    if (installedBuild) {
        // The XDG base-directory rule: a relative XDG_DATA_HOME is to be ignored.
        QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        if (!QDir::isAbsolutePath(dataHome))
            dataHome = QDir::homePath() + QStringLiteral("/.local/share");
        return QDir::cleanPath(dataHome + QStringLiteral("/qinglange-backup"));
    }
    // A link standing there (even one that leads nowhere) makes this the folder too: the start then
    // refuses it, rather than quietly working on another folder's tasks.
    const QFileInfo beside(exeDir + QStringLiteral("/data/main.db"));
    if (beside.isFile() || beside.isSymLink())
        return exeDir;
    if (!devPath.isEmpty() && QFileInfo(devPath).isDir())
        return devPath;
    return exeDir;
}

bool enterApplicationFolder(const QString &folder, bool makeIt)
{
    if (makeIt && !QFileInfo(folder).isDir()) {
        // Tasks name the user's folders: the application folder is the user's alone.
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    if (makeIt && !QDir().mkpath(folder + QStringLiteral("/data")))
        return false;
    return QDir::setCurrent(folder);
}

bool setupWorkingDirectory()
{
    const bool installed = isInstalledBuild();
    return enterApplicationFolder(chooseApplicationFolder(installed, QCoreApplication::applicationDirPath(),
                                                          AppConstants(QStringLiteral("devPath"))),
                                  installed);
}
