// list, history and versions: what the tool shows without changing anything.
#include "app/cli/CliCommands.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliReport.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "engine/RestorePath.h"
#include "engine/RestoreStates.h"
#include "store/DatabaseNames.h"
#include "store/TaskTable.h"

namespace {

// A folder has no comparison of contents and gets "-", like other fields without a value.
QByteArray matchField(CurrentMatch match)
{
    switch (match) {
    case CurrentMatch::Same:
        return textField(say("与源文件相同", "same as source"));
    case CurrentMatch::Differs:
        return textField(say("与源文件不同", "differs from source"));
    case CurrentMatch::NoCurrent:
        return textField(say("源文件不存在", "not in source"));
    case CurrentMatch::Folder:
        break;
    }
    return QByteArrayLiteral("-");
}

} // namespace

// The time comes from the task's record but the outcome from the task's own history database, so
// the two are read separately. A task may show "-" for either one alone.
int listTasks()
{
    for (const TaskRecord &t : loadTasks()) {
        PassReport lastPass;
        const QByteArray last = lastBackup(t.id, lastPass) ? outcomeField(lastPass.outcome) : QByteArrayLiteral("-");
        printItem({QByteArray::number(t.id), pathField(t.targetPath), pathField(t.savePath), textField(t.note),
                   timeField(t.lastTime), last});
    }
    return exitcode::ok;
}

// An item has eleven fields, and those with nothing to tell hold "-", so a script can count on
// their positions.
int listHistory(const TaskRecord &task)
{
    // The limit is the number of passes the history keeps, so whatever is stored is listed.
    for (const PassReport &r : taskHistory(task.id, kHistoryPassesKept))
        printItem({timeField(r.startTime), timeField(r.endTime), kindField(r.kind), outcomeField(r.outcome),
                   QByteArray::number(r.newItems), QByteArray::number(r.changedItems), QByteArray::number(r.deletedItems),
                   QByteArray::number(r.bytesCopied), QByteArray::number(r.failedCount),
                   r.failure.isEmpty() ? QByteArrayLiteral("-") : textField(failureText(r)), skippedField(r.skipped)});
    return exitcode::ok;
}

// Loads the points a state can come from, finds those that hold the path, and compares each state
// with what the source has now. No lock is taken, as nothing is changed.
int listVersions(const TaskRecord &task, const CliCommand &command)
{
    QString relative;
    if (!sourceRelativePath(command, task.targetPath, relative))
        return exitcode::usage;
    QList<RestorePoint> points;
    // Not the end of the command: what was loaded into points is still listed after the message.
    if (!loadRestorePoints(task, kMainDatabase, points))
        printMessage(say("无法读取版本记录，只列出备份目录", "the version records cannot be read: the copy folder alone"));
    const QString current = pathBelow(task.targetPath, relative);
    const QList<KeptState> states = keptStates(points, relative);
    // A path that was never kept is a failure, so a script can tell it from an empty success.
    if (states.isEmpty()) {
        printMessage(say("%1 没有保存过：备份目录和版本中都没有它", "%1 was never kept: neither the copy folder nor a version has it")
                         .arg(command.path));
        return exitcode::failed;
    }
    for (const KeptState &s : states) {
        // The state holds an index into points, so that list must not be reordered or shortened
        // between keptStates and this loop.
        const RestorePoint &p = points.at(s.point);
        const bool isFile = s.item.kind == KeptItem::Kind::File;
        // Compares the kept item below the point's root with the current one in the source. The
        // task's own MD5 setting is passed on, so the answer follows the way the task compares
        // files.
        const CurrentMatch match =
            compareWithCurrent(p.root, relative, s.item, current, task.setting.contrast.md5, nullptr, p.remote.get());
        // Size is given for files only. The modification time drops its milliseconds:
        // 1700000000999 becomes 1700000000. A time below one second becomes 0 and prints as "-".
        printItem({p.isCopy() ? textField(say("备份目录", "copy")) : textField(p.versionName), timeField(p.time),
                   textField(isFile ? say("文件", "file") : say("文件夹", "folder")),
                   isFile ? QByteArray::number(s.item.size) : QByteArrayLiteral("-"),
                   timeField(s.item.modifiedMSecs / 1000), matchField(match)});
    }
    return exitcode::ok;
}
