#pragma once
// Shared pieces of the reliability tests: tasks made the way the window makes them, passes run on
// the real worker, and images of folder trees to compare.
#include "store/Sql.h"
#include "common/Time.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "store/TaskRecord.h"
#include "ui/MainWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QStringList>

namespace stress {

// Every entry below root by its path relative to root: "dir", "link:" + target for a symbolic link
// (never followed), or the MD5 of a file's content. Hidden entries are included.
inline QMap<QString, QByteArray> treeImage(const QString &root)
{
    QMap<QString, QByteArray> image;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString rel = path.mid(root.size());
        if (info.isSymLink()) {
            image.insert(rel, "link:" + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            image.insert(rel, "dir");
        } else {
            QFile f(path);
            QCryptographicHash hash(QCryptographicHash::Md5);
            if (f.open(QIODevice::ReadOnly))
                hash.addData(&f);
            image.insert(rel, hash.result().toHex());
        }
    }
    return image;
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The image of a tree as a backup copy of it holds it: only files and the folders on their way.
inline QMap<QString, QByteArray> filesImage(const QString &root)
{
    QMap<QString, QByteArray> image = treeImage(root);
    for (auto it = image.begin(); it != image.end();) {
        if (it.value() == "dir")
            it = image.erase(it);
        else
            ++it;
    }
    return image;
}

// A new task stored through the window, as the new-task flow stores it; its record as the window
// holds it.
inline TaskRecord createTask(MainWindow &window, const QString &source, const QString &copy,
                             const TaskSetting &setting = TaskSetting())
{
    TaskRecord record;
    record.targetPath = source;
    record.savePath = copy;
    record.setting = setting;
    window.storeNewTask(record);
    for (const TaskRecord &t : window.taskList()) {
        if (t.targetPath == source && t.savePath == copy)
            return t;
    }
    return TaskRecord();
}

struct PassOutcome {
    QStringList keywords;
    PassResult result;
    bool ended = false;
};

// One manual pass of the real worker (full or differential). On "bak_over" the pass time is stored
// in the record and in table task, as the window does.
inline PassOutcome runPass(TaskRecord &task, bool full, unsigned long guardMs = 120000)
{
    PassOutcome outcome;
    QMutex lock;
    task.fullScan = full;
    task.diffScan = !full;
    WorkerBackup worker;
    worker.setTask(task);
    worker.setAutoMode(false);
    QObject::connect(
        &worker, &WorkerBackup::signalRet, &worker,
        [&](const MysignalRetType &status) {
            QMutexLocker hold(&lock);
            outcome.keywords.append(status.keyword);
        },
        Qt::DirectConnection);
    worker.start();
    outcome.ended = worker.wait(guardMs);
    if (!outcome.ended) {
        worker.requestStop();
        worker.wait();
    }
    outcome.result = worker.passResult();
    if (outcome.keywords.contains(QStringLiteral("bak_over"))) {
        task.lastTime = static_cast<int>(nowSeconds());
        execSql(QStringLiteral("update task set lastTime = ? where id = ?"), QStringLiteral("main"),
                {task.lastTime, task.id});
    }
    return outcome;
}

// Every row of a task's snapshot table, read through a connection of the test's own.
inline QList<QVariantMap> snapshotRows(int taskId)
{
    const QString connection = QStringLiteral("stress_bak_") + QString::number(taskId);
    openDatabase(QStringLiteral("bak_") + QString::number(taskId), connection);
    const QList<QVariantMap> rows = queryAll(QStringLiteral("select * from main"), connection);
    closeDatabase(connection);
    return rows;
}

} // namespace stress
