#pragma once
#include <QList>
#include <QMetaType>
#include <QStringList>
#include <QVariantMap>

// The capped summary of one pass, published for the window: the update count and at most 100
// entries of each list.
struct PassResult {
    int count = 0;
    QList<QVariantMap> fullList; // full pass: at most 100 row maps
    QStringList newFiles;
    QStringList changedFiles;
    QStringList newDirs;
    QStringList changedDirs;
};

// One row of the updated-files viewer.
struct RenewItem {
    QString type;   // "文件" or "文件夹"
    QString action; // "新增", "更新" or "全量备份"
    QString path;
};

// The viewer's rows for a published summary, in display order.
QList<RenewItem> renewItems(const PassResult &result);

Q_DECLARE_METATYPE(PassResult)
