#include "platform/desktop/DesktopLink.h"

#include "common/AppConstants.h"
#include "common/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN

QString desktopLinkPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QStringLiteral("/青岚鸽备份.lnk");
}

QString desktopLinkTarget()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + AppConstants(QStringLiteral("exeName"));
}

bool makeDesktopLink()
{
    const QString link = desktopLinkPath();
    QDir().mkpath(QFileInfo(link).absolutePath());
    // The outcome of link() is not what counts: a link made earlier is a success too.
    QFile::link(desktopLinkTarget(), link);
    return isFile(link);
}

#else

#include "platform/desktop/DesktopEntry.h"

#include <QProcess>
#include <QSaveFile>

namespace {

// What `xdg-user-dir DESKTOP` says, empty when it says nothing usable.
QString userDirsDesktop()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-user-dir"));
    if (program.isEmpty())
        return QString();
    QProcess p;
    p.start(program, {QStringLiteral("DESKTOP")});
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    const QString dir = QDir::cleanPath(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed());
    // The home itself is its answer when no desktop is configured: no place for a launcher.
    if (!QDir::isAbsolutePath(dir) || dir == QDir::cleanPath(QDir::homePath()))
        return QString();
    return dir;
}

// The theme icon the package installs (the menu entry's); a build that is not installed names the
// picture in its source folder instead.
QString iconValue()
{
    const QString name = QStringLiteral("qinglange-backup");
    const QString inTheme = QStringLiteral("icons/hicolor/128x128/apps/") + name + QStringLiteral(".png");
    if (!QStandardPaths::locate(QStandardPaths::GenericDataLocation, inTheme).isEmpty())
        return name;
    const QString inSource = AppConstants(QStringLiteral("devPath")) + QStringLiteral("/resources/hicolor/128x128/apps/")
        + name + QStringLiteral(".png");
    return isFile(inSource) ? inSource : name;
}

} // namespace

QString desktopLinkPath()
{
    QString dir = userDirsDesktop();
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return dir + QStringLiteral("/qinglange-backup.desktop");
}

QString desktopLinkTarget()
{
    return QCoreApplication::applicationFilePath();
}

bool makeDesktopLink()
{
    const QString link = desktopLinkPath();
    if (QFileInfo::exists(link) || QFileInfo(link).isSymLink())
        return isFile(link);
    // A new account's desktop may be named in its configuration and not made yet.
    QDir().mkpath(QFileInfo(link).absolutePath());
    QSaveFile file(link);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=青岚鸽备份\nName[en]=QingLanGe Backup\n"
                                        "Comment=让文件夹的备份保持最新\nExec=")
        + desktopExecValue(desktopLinkTarget())
        + QStringLiteral("\nIcon=") + iconValue() + QStringLiteral("\nTerminal=false\nCategories=Utility;Archiving;\n");
    file.write(text.toUtf8());
    if (!file.commit())
        return false;
    // Desktops start only launchers that are executable.
    QFile::setPermissions(link, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        // Without a desktop that keeps file metadata this fails, and nothing asks for it there.
        QProcess p;
        p.start(gio, {QStringLiteral("set"), link, QStringLiteral("metadata::trusted"), QStringLiteral("true")});
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished();
        }
    }
    return isFile(link);
}

#endif
