// add: a new task from the command line, with the defaults for new tasks, made as the window makes one.
#include "app/cli/CliCommands.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "common/Paths.h"
#include "engine/FolderConflicts.h"
#include "engine/TaskSetup.h"
#include "remote/RemoteFailures.h"
#include "remote/SftpConnection.h"
#include "remote/SftpUrl.h"
#include "store/GlobalTable.h"
#include "store/TaskTable.h"

namespace {

// Why source and copy, with setting, cannot make a new task beside tasks, as the new-task dialog says
// it; empty when they can.
QString folderConflict(const QString &source, const QString &copy, const TaskSetting &setting,
                       const QList<TaskRecord> &tasks)
{
    const FolderCheck check = checkNewTaskFolders(source, copy, setting, tasks);
    switch (check.conflict) {
    case FolderConflict::None:
        return QString();
    case FolderConflict::SourceAndCopy:
        return say("目标路径和副本路径不能相互包含", "the source and the copy folder cannot lie inside each other");
    case FolderConflict::SourceAndVersions:
        return say("目标路径不能与版本目录相互包含", "the source and the version folder cannot lie inside each other");
    case FolderConflict::CopyAndVersions:
        return say("副本路径不能与版本目录相互包含", "the copy and the version folder cannot lie inside each other");
    case FolderConflict::RemoteCopyWithVersions:
        return say("副本在服务器上时，版本目录须在同一服务器上：新任务的默认设置开启了多版本备份，请先关闭，"
                   "建好任务后再在任务设置中填写服务器上的版本目录",
                   "the versions of a copy folder on a server are kept on that server: turn versions off in the "
                   "defaults for new tasks, and name the version folder on the server in the task's settings once "
                   "the task is made");
    case FolderConflict::SystemCopy:
        return say("为了您的电脑系统安全，副本不能放在系统盘",
                   "for the safety of the system the copy folder cannot lie in a system folder");
    case FolderConflict::TaskFolders:
    case FolderConflict::SourceAndTaskVersions:
    case FolderConflict::CopyAndTaskVersions:
        break;
    }
    return say("不能与已有任务（编号 %1）的文件夹相互包含", "the folders cannot lie inside, or hold, the folders of task %1")
        .arg(check.taskId);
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
            printMessage(remote::sentenceIn(sentence, chosenLanguage()));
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
        printMessage(remote::sentenceIn(found.sentence, chosenLanguage()));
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
