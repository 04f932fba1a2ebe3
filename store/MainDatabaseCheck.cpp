/*
 * Tells a missing main database (no problem) from one that is there but empty or unreadable, by
 * checking the file first and then trying a query on the given connection.
 */
#include "store/MainDatabaseCheck.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

QString mainDatabaseProblem(const QString &connection, bool chinese)
{
    const QFileInfo file(QStringLiteral("data/main.db"));
    // A link whose target is gone does not exist either, yet it is no first start, so it goes on
    // to the checks below.
    if (!file.exists() && !file.isSymLink())
        return QString();
    const QString path = file.absoluteFilePath();
    if (file.isFile() && file.size() == 0)
        return chinese ? QStringLiteral("任务数据库是空的（文件被清空了？）：%1。任务无法读取。").arg(path)
                       : QStringLiteral("The task database is empty (was the file emptied?): %1. No task can be read.").arg(path);
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    bool read = db.isOpen();
    if (read) {
        QSqlQuery query(db);
        // The count gives one row even for a table without tasks, so zero tasks still counts as
        // readable.
        read = query.exec(QStringLiteral("select count(*) from task")) && query.next();
    }
    if (read)
        return QString();
    return chinese ? QStringLiteral("任务数据库无法打开或读取（文件损坏，或不是本程序的数据库）：%1。任务无法读取。").arg(path)
                   : QStringLiteral("The task database cannot be opened or read (damaged, or not this program's): %1. "
                                    "No task can be read.")
                         .arg(path);
}
