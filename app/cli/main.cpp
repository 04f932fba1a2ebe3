// qinglange-cli: the application's tasks for scripts and schedulers, on the application's own data/
// folder (chosen as the window chooses it). Links the engine alone: no widget, no display.
#include "app/cli/CliArgs.h"
#include "app/cli/CliCommands.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliTaskRef.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "common/AppConstants.h"
#include "common/Clock.h"
#include "common/Paths.h"
#include "remote/SftpUrl.h"
#include "store/Database.h"
#include "store/DataFolder.h"
#include "store/DatabaseHandle.h"
#include "store/MainDatabaseCheck.h"
#include "store/SqlCipherDriver.h"
#include "store/TaskTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

int runCommand(const CliCommand &command)
{
    if (command.kind == CliCommand::Kind::List)
        return listTasks();
    if (command.kind == CliCommand::Kind::Add)
        return addTask(command);
    std::optional<TaskRecord> task = namedTask(loadTasks(), command.taskId, command.taskSource);
    if (!task)
        return exitcode::usage;
    // A key file given for this run stands in for the stored one, in this process alone.
    if (!command.identity.isEmpty()) {
        if (!remote::isRemotePath(task->savePath)) {
            printMessage(say("--identity 只用于备份目录在服务器上的任务", "--identity goes with a task whose copy folder is on a server"));
            return exitcode::usage;
        }
        task->setting.remote.identity = command.identity;
    }
    switch (command.kind) {
    case CliCommand::Kind::Run:
        return runTask(*task, command);
    case CliCommand::Kind::History:
        return listHistory(*task);
    case CliCommand::Kind::Versions:
        return listVersions(*task, command);
    case CliCommand::Kind::Restore:
        return restoreItems(*task, command);
    case CliCommand::Kind::Verify:
        return verifyCopy(*task, command);
    case CliCommand::Kind::Schedule:
        return showSchedule(*task);
    case CliCommand::Kind::Pause:
        return pauseTask(*task, command);
    case CliCommand::Kind::Resume:
        return resumeTask(*task);

    default:
        break;
    }
    return exitcode::ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Clock::useTestOffset();
    QCoreApplication::setApplicationName(QStringLiteral("qinglange-cli"));
    chooseChinese(chineseWanted(QProcessEnvironment::systemEnvironment()));

    CliCommand command;
    QString why;
    if (app.arguments().size() == 1) {
        std::fputs(helpText().toUtf8().constData(), stderr);
        return exitcode::usage;
    }
    if (!parseCommandLine(app.arguments().mid(1), command, why)) {
        printMessage(QStringLiteral("qinglange-cli: ") + why);
        printMessage(say("用 qinglange-cli --help 查看用法", "see qinglange-cli --help"));
        return exitcode::usage;
    }
    if (command.kind == CliCommand::Kind::Help) {
        std::fputs(helpText().toUtf8().constData(), stdout);
        return exitcode::ok;
    }
    if (command.kind == CliCommand::Kind::Version) {
        std::fputs("qinglange-cli " QINGLAN_VERSION "\n", stdout);
        return exitcode::ok;
    }

    // Given relative to where the tool was started, which the application folder replaces.
    if (!command.to.isEmpty())
        command.to = QDir::cleanPath(QDir::current().absoluteFilePath(command.to));
    if (!command.taskSource.isEmpty())
        command.taskSource = QDir::current().absoluteFilePath(command.taskSource);
    for (QString *path : {&command.source, &command.copy, &command.identity}) {
        if (!path->isEmpty() && !remote::isRemotePath(*path))
            *path = QDir::cleanPath(QDir::current().absoluteFilePath(*path));
    }
    if (!command.identity.isEmpty() && !QFileInfo(command.identity).isReadable()) {
        printMessage(say("无法读取密钥文件：%1", "cannot read the key file %1").arg(command.identity));
        return exitcode::usage;
    }
    registerSqlCipherDriver();
    if (!setupWorkingDirectory()) {
        printMessage(say("无法进入应用程序文件夹：", "cannot enter the application folder: ")
                     + chooseApplicationFolder(isInstalledBuild(), QCoreApplication::applicationDirPath(),
                                               AppConstants(QStringLiteral("devPath"))));
        return exitcode::failed;
    }
    // A data folder that another user could have filled is never run, as the window refuses it.
    const QString unsafe = dataFolderProblem();
    if (!unsafe.isEmpty()) {
        printMessage(unsafe);
        return exitcode::failed;
    }
    // Without a database there are no tasks; add makes it as the window's first start does. A file
    // that is there is never made anew, whatever it holds.
    if (command.kind == CliCommand::Kind::Add && !entryExists(QStringLiteral("data/main.db")))
        ensureMainDatabase();
    if (!isFile(QStringLiteral("data/main.db"))) {
        if (command.kind == CliCommand::Kind::List)
            return exitcode::ok;
        namedTask({}, command.taskId, command.taskSource);
        return exitcode::usage;
    }
    const DatabaseHandle main(kMainDatabase);
    // A file that is there but cannot be read holds tasks nobody can see: that is no empty list.
    const QString unreadable = mainDatabaseProblem(kMainDatabase, chineseChosen());
    if (!unreadable.isEmpty()) {
        printMessage(unreadable);
        return exitcode::failed;
    }
    return runCommand(command);
}
