/*
 * Picks the one task a command means from a list already loaded. A source folder that is not empty
 * decides alone and the id is then ignored. The caller gets a copy of the record, or nothing once
 * the reason has been printed.
 */
#include "app/cli/CliTaskRef.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"

#include <QDir>
#include <QStringList>

namespace {

// Compares the text of the cleaned paths without looking at the disk: "/a/x/../b" equals "/a/b".
// Case counts except on Windows.
bool samePath(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    return QDir::cleanPath(QDir::fromNativeSeparators(a)).compare(QDir::cleanPath(QDir::fromNativeSeparators(b)), cs) == 0;
}

} // namespace

std::optional<TaskRecord> namedTask(const QList<TaskRecord> &tasks, int id, const QString &source)
{
    QList<TaskRecord> found;
    for (const TaskRecord &t : tasks) {
        if (source.isEmpty() ? t.id == id : samePath(t.targetPath, source))
            found.append(t);
    }
    if (found.size() == 1)
        return found.first();
    if (found.isEmpty()) {
        printMessage(source.isEmpty() ? say("没有编号为 %1 的任务", "there is no task %1").arg(id)
                                      : say("没有源目录为 %1 的任务", "no task has the source folder %1").arg(source));
        return std::nullopt;
    }
    // Lists the ids found, as in "3, 7", so that the user can choose one.
    QStringList ids;
    for (const TaskRecord &t : std::as_const(found))
        ids << QString::number(t.id);
    printMessage(say("源目录 %1 属于多个任务（编号 %2），请用任务编号",
                     "the source folder %1 belongs to several tasks (ids %2): give the task's id")
                     .arg(source, ids.join(QStringLiteral(", "))));
    return std::nullopt;
}
