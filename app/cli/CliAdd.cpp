// add: a new task from the command line, with the defaults for new tasks, made as the window makes one.
#include "app/cli/CliCommands.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "common/Paths.h"
#include "engine/TaskSetup.h"
#include "platform/SystemFolders.h"
#include "remote/SftpConnection.h"
#include "remote/SftpUrl.h"
#include "store/GlobalTable.h"
#include "store/TaskTable.h"

namespace {

// Two copy folders on servers that are one folder or lie inside each other: the same host and port
// (whoever logs in) and one path inside the other.
bool sameRemoteFolders(const remote::SftpUrl &a, const QString &other)
{
    const std::optional<remote::SftpUrl> b = remote::parseSftpUrl(other);
    return b && a.host.compare(b->host, Qt::CaseInsensitive) == 0 && a.port == b->port
        && isNested(QString::fromUtf8(a.path), QString::fromUtf8(b->path), false);
}

// Why source and copy, with setting, cannot make a new task beside tasks, as the new-task dialog says
// it; empty when they can. A copy folder inside another task's source, copy or version folder would
// have its files taken for that task's redundant items, or the reverse.
QString folderConflict(const QString &source, const QString &copy, const TaskSetting &setting,
                       const QList<TaskRecord> &tasks)
{
    const std::optional<remote::SftpUrl> url = remote::parseSftpUrl(copy);
    // A folder on a server is never one of this machine's: only local folders nest with local ones.
    const auto nested = [&url, &copy](const QString &folder) {
        return !url && !remote::isRemotePath(folder) && isNestedResolved(copy, folder, true);
    };
    if (nested(source))
        return say("目标路径和副本路径不能相互包含", "the source and the copy folder cannot lie inside each other");
    if (setting.version.enable && isNestedResolved(source, setting.version.saveDir, true))
        return say("目标路径不能与版本目录相互包含", "the source and the version folder cannot lie inside each other");
    if (setting.version.enable && nested(setting.version.saveDir))
        return say("副本路径不能与版本目录相互包含", "the copy and the version folder cannot lie inside each other");
    // A copy folder's versions are kept on its own server, whose folder only the task's settings name.
    if (url && setting.version.enable)
        return say("副本在服务器上时，版本目录须在同一服务器上：新任务的默认设置开启了多版本备份，请先关闭，"
                   "建好任务后再在任务设置中填写服务器上的版本目录",
                   "the versions of a copy folder on a server are kept on that server: turn versions off in the "
                   "defaults for new tasks, and name the version folder on the server in the task's settings once "
                   "the task is made");
    if (!url && isSystemLocation(copy))
        return say("为了您的电脑系统安全，副本不能放在系统盘",
                   "for the safety of the system the copy folder cannot lie in a system folder");
    for (const TaskRecord &t : tasks) {
        const bool versions = t.setting.version.enable;
        const bool clash = (url && sameRemoteFolders(*url, t.savePath)) || nested(t.targetPath) || nested(t.savePath)
            || (versions && (isNestedResolved(source, t.setting.version.saveDir, true) || nested(t.setting.version.saveDir)));
        if (clash)
            return say("不能与已有任务（编号 %1）的文件夹相互包含",
                       "the folders cannot lie inside, or hold, the folders of task %1")
                .arg(t.id);
    }
    return QString();
}

// Whether the server of url lets the task in and holds the folder, as the new-task dialog tests it
// before it makes a task: a pass cannot ask about an unknown host key, so it is shown now, and trusted
// once acceptKey names its fingerprint. False after saying why.
bool serverReady(const remote::SftpUrl &url, const QString &identity, const QString &acceptKey)
{
    const remote::SftpAccess access{identity};
    remote::ProbeResult found = remote::probe(url, access);
    if (found.failure == remote::RemoteFailure::HostKeyUnknown && !acceptKey.isEmpty()
        && acceptKey == found.hostKey.fingerprint) {
        QString sentence;
        if (!remote::acceptHostKey(url, acceptKey, &sentence)) {
            printMessage(sentence);
            return false;
        }
        found = remote::probe(url, access);
    }
    const bool reached = found.failure == remote::RemoteFailure::None;
    if (found.failure == remote::RemoteFailure::NotFound || (reached && !found.folderExists)) {
        printMessage(say("服务器上没有这个文件夹（任务不会创建它）：%1",
                         "the folder does not exist on the server (no pass makes it): %1")
                         .arg(remote::sftpUrlText(url)));
        return false;
    }
    if (!reached) {
        printMessage(found.sentence);
        if (found.failure == remote::RemoteFailure::HostKeyUnknown)
            printMessage(say("核对服务器的 %1 密钥指纹无误后，加上 --accept-host-key %2 再运行一次",
                             "once the server's %1 key is checked by its fingerprint, run again with --accept-host-key %2")
                             .arg(found.hostKey.keyType, found.hostKey.fingerprint));
        return false;
    }
    return true;
}

} // namespace

int addTask(const CliCommand &command)
{
    if (!isDir(command.source)) {
        printMessage(say("源目录不存在或不是文件夹：%1", "the source folder does not exist or is no folder: %1")
                         .arg(command.source));
        return exitcode::usage;
    }
    const std::optional<remote::SftpUrl> url = remote::parseSftpUrl(command.copy);
    TaskRecord task;
    task.targetPath = command.source;
    // Stored as the window's dialog stores an address, so that one folder has one text.
    task.savePath = url ? remote::sftpUrlText(*url) : command.copy;
    task.note = command.note;
    task.setting = defaultSetting();
    dropExclusionsOutside(task.setting, task.targetPath);
    task.setting.remote.identity = command.identity;
    const QString conflict = folderConflict(task.targetPath, task.savePath, task.setting, loadTasks());
    if (!conflict.isEmpty()) {
        printMessage(conflict);
        return exitcode::usage;
    }
    if (url && !serverReady(*url, command.identity, command.acceptHostKey))
        return exitcode::failed;
    task.id = createTask(task);
    if (task.id == 0) {
        printMessage(say("无法把任务写入 data/main.db", "cannot add the task to data/main.db"));
        return exitcode::failed;
    }
    printItem({QByteArray::number(task.id)});
    return exitcode::ok;
}
