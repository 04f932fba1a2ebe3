#pragma once
#include "engine/SnapshotEntry.h"

#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

// The change sets of one pass, and the capped summary published for the window.
struct PassResult {
    int count = 0;
    QList<QVariantMap> fullList; // full pass summary: at most 100 row maps
    QStringList newFiles;
    QStringList changedFiles;
    QStringList newDirs;
    QStringList changedDirs;
    QList<SnapshotEntry> deletedRows; // change sets only; always empty in the summary
};

// The uncapped sizes of a pass's change sets, for tools that report on passes.
struct PassTotals {
    int newFiles = 0;
    int changedFiles = 0;
    int newDirs = 0;
    int changedDirs = 0;
    int deleted = 0;
};
PassTotals passTotals(const PassResult &changes);

// One row of the updated-files viewer.
struct RenewItem {
    QString type;   // "文件" or "文件夹"
    QString action; // "新增", "更新" or "全量备份"
    QString path;
};

// The viewer's rows for a published summary, in display order.
QList<RenewItem> renewItems(const PassResult &result);

Q_DECLARE_METATYPE(PassResult)
