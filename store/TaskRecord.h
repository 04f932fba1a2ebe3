#pragma once
#include "store/TaskSetting.h"

#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One task in memory: a row of table task with its settings parsed, plus in-memory flags.
struct TaskRecord {
    int id = 0;
    QString targetPath;
    QString savePath;
    int lastTime = 0;
    bool fullScan = true;
    bool diffScan = false;
    QString note;
    TaskSetting setting;
    bool enable = false;
    // The user confirmed the deletions that the guard held back: the next pass makes them whatever
    // their number. Never stored.
    bool allowDeletions = false;
};

// A record from a row map of "select * from task"; missing or non-numeric numbers read as 0.
TaskRecord taskFromRow(const QVariantMap &row);

Q_DECLARE_METATYPE(TaskRecord)
