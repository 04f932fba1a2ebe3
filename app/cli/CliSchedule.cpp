// schedule, pause and resume: when the task runs by itself, and the pause of the pass running now.
#include "app/cli/CliCommands.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "common/Clock.h"
#include "engine/PassPause.h"
#include "engine/Schedule.h"
#include "engine/TaskLock.h"

#include <QDateTime>

int showSchedule(const TaskRecord &task)
{
    const ScheduleState s = scheduleState(task.setting.autoBak, qint64(task.lastTime) * 1000, Clock::currentMSecsSinceEpoch());
    const QByteArray next = s.nextDue == 0
        ? QByteArrayLiteral("-")
        : QDateTime::fromMSecsSinceEpoch(s.nextDue).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toUtf8();
    printItem({next, s.catchUp ? textField(say("需要补做", "catch-up due")) : textField(say("无需补做", "no catch-up"))});
    return exitcode::ok;
}

int pauseTask(const TaskRecord &task, const CliCommand &command)
{
    // The lock's holder runs a pass or a restore; it reads the request at its stop checks.
    if (!taskLockHeld(task.id)) {
        printMessage(say("任务 %1 没有正在运行的备份", "task %1 has no backup running").arg(task.id));
        return exitcode::failed;
    }
    const qint64 until = command.forMinutes > 0 ? Clock::currentMSecsSinceEpoch() + qint64(command.forMinutes) * 60000 : 0;
    if (!requestPause(task.id, until)) {
        printMessage(say("无法写入暂停请求", "the pause request cannot be written"));
        return exitcode::failed;
    }
    return exitcode::ok;
}

int resumeTask(const TaskRecord &task)
{
    if (!taskLockHeld(task.id)) {
        requestResume(task.id);
        printMessage(say("任务 %1 没有正在运行的备份", "task %1 has no backup running").arg(task.id));
        return exitcode::failed;
    }
    if (!requestResume(task.id)) {
        printMessage(say("无法删除暂停请求", "the pause request cannot be removed"));
        return exitcode::failed;
    }
    return exitcode::ok;
}
