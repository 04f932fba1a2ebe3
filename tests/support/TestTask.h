#pragma once
#include "engine/PassReport.h"
#include "engine/PassResult.h"
#include "store/TaskRecord.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

// A task for a test of whole passes: a source and a copy folder in a temporary folder of its own (the
// source made, the copy not), and its task database with an empty snapshot table. Task ids count up
// from 1 within a test program.
struct TestTask {
    QTemporaryDir dir;
    TaskRecord record;

    TestTask();
    QString src(const QString &rel) const { return record.targetPath + QLatin1Char('/') + rel; }
    QString copy(const QString &rel) const { return record.savePath + QLatin1Char('/') + rel; }
    // The rows of the snapshot table, in id order.
    QList<QVariantMap> rows() const;
    // One pass of the worker over record, its report; afterwards the record is backed up and later
    // passes are differential. result, when given, gets the pass's summary.
    PassReport pass(PassResult *result = nullptr);
};

// A task from src to copy that handles redundant items as mode says: "notDel", "atOnce" or "recycle".
TaskRecord redundancyTask(const QString &src, const QString &copy, const QString &mode);
