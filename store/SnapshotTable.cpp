#include "store/SnapshotTable.h"

#include "store/Database.h"
#include "store/Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

const QString kInsertDir = QStringLiteral("insert into main (path,type,createTime,editTime) values (?,?,?,?)");
const QString kInsertFile =
    QStringLiteral("insert into main (path,type,createTime,editTime,fileSize,md5) values (?,?,?,?,?,?)");
const QString kUpdateFile = QStringLiteral("update main set createTime=?,editTime=?,fileSize=?,md5=? where id=?");
const QString kUpdateDir = QStringLiteral("update main set createTime=?,editTime=? where id=?");
const QString kSetDigest = QStringLiteral("update main set md5 = ? where id = ?");
const QString kDeleteRow = QStringLiteral("delete from main where id = ?");
const QString kFileType = QStringLiteral("file");
const QString kDirType = QStringLiteral("dir");

QString num(qint64 v)
{
    return QString::number(v);
}

} // namespace

QString snapshotTableStatement()
{
    return QStringLiteral("create table main(            id integer primary key autoincrement,            "
                          "path varchar(250),            type varchar(50),            createTime long default 0,"
                          "            editTime long default 0,            fileSize long default 0,            "
                          "md5 varchar(50)            )");
}

bool createSnapshotTable(const QString &connectionName)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    if (db.tables().contains(QStringLiteral("main")))
        return true;
    return execSql(snapshotTableStatement(), connectionName);
}

bool readSnapshotRows(const QString &connectionName, const std::function<void(SnapshotEntry &&row)> &take)
{
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from main")))
        return false;
    const QSqlRecord record = query.record();
    const int id = record.indexOf(QStringLiteral("id"));
    const int path = record.indexOf(QStringLiteral("path"));
    const int type = record.indexOf(QStringLiteral("type"));
    const int createTime = record.indexOf(QStringLiteral("createTime"));
    const int editTime = record.indexOf(QStringLiteral("editTime"));
    const int fileSize = record.indexOf(QStringLiteral("fileSize"));
    const int md5 = record.indexOf(QStringLiteral("md5"));
    while (query.next()) {
        SnapshotEntry e;
        e.id = query.value(id).toLongLong();
        e.path = query.value(path).toString();
        e.isFile = query.value(type).toString() == kFileType;
        e.createTime = query.value(createTime).toLongLong();
        e.editTime = query.value(editTime).toLongLong();
        e.fileSize = query.value(fileSize).toLongLong();
        e.md5 = query.value(md5).toString();
        take(std::move(e));
    }
    return true;
}

qint64 snapshotRowCount(const QString &connectionName)
{
    const QVariantMap row = queryOne(QStringLiteral("select count(*) as n from main"), connectionName);
    return row.isEmpty() ? -1 : row.value(QStringLiteral("n")).toLongLong();
}

bool snapshotLacksDigests(const QString &connectionName)
{
    const QVariantMap row = queryOne(QStringLiteral("select * from main where type = 'file'"), connectionName);
    return !row.isEmpty() && row.value(QStringLiteral("md5")).toString().isEmpty();
}

QList<QPair<qint64, QString>> snapshotFileRows(const QString &connectionName)
{
    QList<QPair<qint64, QString>> rows;
    const QList<QVariantMap> maps = queryAll(QStringLiteral("select id, path from main where type = 'file'"), connectionName);
    for (const QVariantMap &row : maps)
        rows.append({row.value(QStringLiteral("id")).toLongLong(), row.value(QStringLiteral("path")).toString()});
    return rows;
}

bool clearSnapshot(const QString &connectionName)
{
    const bool emptied = execSql(QStringLiteral("delete from main"), connectionName);
    return execSql(QStringLiteral("update sqlite_sequence set seq = 0 where name = 'main'"), connectionName) && emptied;
}

bool clearSnapshotDigests(const QString &connectionName)
{
    return execSql(QStringLiteral("update main set md5 = ''"), connectionName);
}

void SnapshotStatements::queue(const QString &sql, const QStringList &row)
{
    if (!used.contains(sql))
        used.append(sql);
    writer.queueRow(sql, row);
}

void SnapshotStatements::insertDir(const QString &path, qint64 createTime, qint64 editTime)
{
    queue(kInsertDir, {path, kDirType, num(createTime), num(editTime)});
}

void SnapshotStatements::insertFile(const QString &path, qint64 createTime, qint64 editTime, qint64 fileSize,
                                    const QString &md5)
{
    queue(kInsertFile, {path, kFileType, num(createTime), num(editTime), num(fileSize), md5});
}

void SnapshotStatements::updateFile(qint64 id, qint64 createTime, qint64 editTime, qint64 fileSize, const QString &md5)
{
    queue(kUpdateFile, {num(createTime), num(editTime), num(fileSize), md5, num(id)});
}

void SnapshotStatements::updateDir(qint64 id, qint64 createTime, qint64 editTime)
{
    queue(kUpdateDir, {num(createTime), num(editTime), num(id)});
}

void SnapshotStatements::setDigest(qint64 id, const QString &md5)
{
    queue(kSetDigest, {md5, num(id)});
}

void SnapshotStatements::deleteRow(qint64 id)
{
    queue(kDeleteRow, {num(id)});
}

void SnapshotStatements::flush()
{
    for (const QString &sql : std::as_const(used))
        writer.flushRows(sql);
    used.clear();
}
