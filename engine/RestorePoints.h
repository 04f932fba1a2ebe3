#pragma once
#include "store/TaskRecord.h"
#include "store/VersionTable.h"

#include <QList>
#include <QString>

#include <memory>

class RemoteRoots;

// A place where a task keeps a state of its files: its copy folder, or one of its version folders.
// Each holds the files at the same relative paths as the source folder.
struct RestorePoint {
    QString versionName; // the version folder's name in version.saveDir; empty for the copy folder
    qint64 time = 0;     // the version time; for the copy folder the task's last backup (0: never)
    QString root;        // the folder itself, absolute, or a folder on a server (sftp://)
    // The server of the task's points on one, shared by all of them (one connection, made when a point
    // there is first opened); null for points on this machine.
    std::shared_ptr<RemoteRoots> remote;

    bool isCopy() const { return versionName.isEmpty(); }
};

// The task's points, newest first: the copy folder, then one per version row (rows newest first, as
// loadVersionRows gives them) in the task's version folder. A row whose name is not one folder name
// is left out, and so is every point whose folder would not be an absolute path or a well-formed sftp
// text.
QList<RestorePoint> restorePoints(const TaskRecord &task, const QList<VersionRow> &versions);

// The same, the version rows read from table ver on connection (one of data/main.db). False when the
// table does not answer; points then holds the copy folder alone.
bool loadRestorePoints(const TaskRecord &task, const QString &connection, QList<RestorePoint> &points);

// The index of the point with this version name ("" the copy folder) in points; -1 when none has it.
int findRestorePoint(const QList<RestorePoint> &points, const QString &versionName);
