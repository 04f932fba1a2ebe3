#include "engine/FolderConflicts.h"

#include "common/Paths.h"
#include "platform/SystemFolders.h"
#include "remote/SftpUrl.h"

#include <QHostAddress>

#include <optional>

namespace {

// Where a folder text lies, as the tests compare folders: its path on this machine, when it is one
// of this machine's, and its server, when it is on one. A malformed address is neither: it nests with
// nothing (no pass could reach it either).
struct Place {
    std::optional<QString> local;
    std::optional<remote::SftpUrl> server;
};

bool isThisMachine(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

Place placeOf(const QString &folder)
{
    if (!remote::isRemotePath(folder))
        return Place{folder, std::nullopt};
    Place place;
    place.server = remote::parseSftpUrl(folder);
    if (place.server && isThisMachine(place.server->host))
        place.local = QString::fromUtf8(place.server->path);
    return place;
}

// Another name of the same server (an alias, its address) goes unseen: names are all there is here.
bool nested(const Place &a, const Place &b)
{
    if (a.local && b.local && isNestedResolved(*a.local, *b.local, true))
        return true;
    return a.server && b.server && a.server->port == b.server->port
        && a.server->host.compare(b.server->host, Qt::CaseInsensitive) == 0
        && isNested(QString::fromUtf8(a.server->path), QString::fromUtf8(b.server->path), false);
}

} // namespace

FolderCheck checkNewTaskFolders(const QString &source, const QString &copy, const TaskSetting &setting,
                                const QList<TaskRecord> &tasks)
{
    const Place sourcePlace = placeOf(source);
    const Place copyPlace = placeOf(copy);
    const auto failed = [](FolderConflict conflict, int taskId = 0) { return FolderCheck{conflict, taskId}; };

    if (nested(sourcePlace, copyPlace))
        return failed(FolderConflict::SourceAndCopy);
    if (setting.version.enable) {
        const Place versions = placeOf(setting.version.saveDir);
        if (nested(sourcePlace, versions))
            return failed(FolderConflict::SourceAndVersions);
        if (nested(copyPlace, versions))
            return failed(FolderConflict::CopyAndVersions);
        if (remote::isRemotePath(copy))
            return failed(FolderConflict::RemoteCopyWithVersions);
    }
    if (copyPlace.local && isSystemLocation(*copyPlace.local))
        return failed(FolderConflict::SystemCopy);

    for (const TaskRecord &task : tasks) {
        if (nested(copyPlace, placeOf(task.targetPath)) || nested(copyPlace, placeOf(task.savePath)))
            return failed(FolderConflict::TaskFolders, task.id);
        if (!task.setting.version.enable)
            continue;
        const Place versions = placeOf(task.setting.version.saveDir);
        if (nested(sourcePlace, versions))
            return failed(FolderConflict::SourceAndTaskVersions, task.id);
        if (nested(copyPlace, versions))
            return failed(FolderConflict::CopyAndTaskVersions, task.id);
    }
    return FolderCheck{};
}
