/*
 * Reads rows of table task as TaskRecord values and changes them, each function running one
 * statement on the named connection. Settings are written as the text settingToJson gives, and
 * notes pass through textValue on insert and on update. The id insertTask returns is the key for
 * the later updates and the delete.
 */
#include "store/TaskTable.h"

#include "store/Database.h"
#include "store/Sql.h"
#include "store/TaskSetting.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// An empty note is stored as the empty text, not as NULL.
QString textValue(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QList<TaskRecord> loadTasks(const QString &connection)
{
    QList<TaskRecord> tasks;
    for (const QVariantMap &row : queryAll(QStringLiteral("select * from task"), connection))
        tasks.append(taskFromRow(row));
    return tasks;
}

// Both paths are bound as given, so they must come in the stored form: a row stored with /a is not
// found by /a/.
QVariantMap findTaskRow(const QString &targetPath, const QString &savePath, const QString &connection)
{
    return queryOne(QStringLiteral("select * from task where targetPath = ? and savePath = ?"), connection,
                    {targetPath, savePath});
}

int insertTask(const TaskRecord &record, const QString &connection)
{
    // With false, a closed connection is not opened here and the insert ends with 0.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isOpen())
        return 0;
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("insert into task(targetPath, savePath, note, setting) values (?, ?, ?, ?)")))
        return 0;
    // Bound by position, so this order must follow the column list above.
    for (const QVariant &v :
         {QVariant(record.targetPath), QVariant(record.savePath), QVariant(textValue(record.note)),
          QVariant(settingToJson(record.setting))})
        query.addBindValue(v);
    // The id of this statement's row, read from the statement itself: no second lookup by paths.
    return query.exec() ? query.lastInsertId().toInt() : 0;
}

bool deleteTaskRow(int taskId, const QString &connection)
{
    return execSql(QStringLiteral("delete from task where id = ?"), connection, {taskId});
}

bool storeTaskNote(int taskId, const QString &note, const QString &connection)
{
    return execSql(QStringLiteral("update task set note = ? where id = ?"), connection, {textValue(note), taskId});
}

// Replaces the whole setting text: to change one field, start from the loaded setting, or the
// other fields are overwritten.
bool storeTaskSetting(int taskId, const TaskSetting &setting, const QString &connection)
{
    return execSql(QStringLiteral("update task set setting = ? where id = ?"), connection,
                   {settingToJson(setting), taskId});
}

bool storeLastTime(int taskId, int seconds, const QString &connection)
{
    return execSql(QStringLiteral("update task set lastTime = ? where id = ?"), connection, {seconds, taskId});
}
