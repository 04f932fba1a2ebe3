/*
 * Decides whether database files may be opened and keeps the data folder private to its owner. The
 * checks return an empty string for a path that may be used, otherwise the sentence to show;
 * prepareDataFolder changes nothing until they pass.
 */
#include "store/DataFolder.h"

#include "platform/Identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kDataFolder = QStringLiteral("data");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QString refused(const QString &path)
{
    return QStringLiteral("为了安全，没有打开不属于当前用户或是链接的数据文件：") + QFileInfo(path).absoluteFilePath();
}

bool ownedByUs(const QFileInfo &info)
{
    return info.ownerId() == currentUserId();
}

} // namespace

QString databaseFileProblem(const QString &path)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    // A missing folder passes: there is no owner to compare yet.
    if (folder.exists() && !ownedByUs(folder))
        return refused(folder.filePath());
    // isSymLink is asked first because exists follows links and is false for a dangling one.
    if (file.isSymLink() || (file.exists() && !ownedByUs(file)))
        return refused(path);
    return QString();
}

QString dataFolderProblem()
{
    const QFileInfo folder(kDataFolder);
    if (folder.exists() && !ownedByUs(folder))
        return refused(kDataFolder);
    return databaseFileProblem(kDataFolder + QStringLiteral("/main.db"));
}

bool prepareDataFolder()
{
    if (!dataFolderProblem().isEmpty())
        return false;
    if (!QFileInfo::exists(kDataFolder) && !QDir().mkdir(kDataFolder, kOwnerOnly | QFileDevice::ExeOwner))
        return false;
    QFile folder(kDataFolder);
    // Only the group's and others' bits go: 0755 becomes 0700, and for the files below 0644
    // becomes 0600.
    if (folder.permissions() & kOthers)
        folder.setPermissions(folder.permissions() & ~kOthers);
    // Links are left out because setting permissions would change the file they point to.
    const QFileInfoList files = QDir(kDataFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &info : files) {
        if (ownedByUs(info) && (info.permissions() & kOthers))
            QFile::setPermissions(info.filePath(), info.permissions() & ~kOthers);
    }
    return true;
}

bool createOwnerOnlyFile(const QString &path)
{
    QFile file(path);
    // NewOnly fails on anything that stands there, a link included.
    return file.open(QIODevice::NewOnly | QIODevice::WriteOnly, kOwnerOnly);
}
