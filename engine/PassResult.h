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
    // Items moved within the copy folder (a folder with what came along is one): old and new paths,
    // side by side.
    QStringList movedFrom;
    QStringList movedTo;
    QList<bool> movedIsDir;
};

// One row of the updated-files viewer.
struct RenewItem {
    QString type;   // "文件" or "文件夹"
    QString action; // "新增", "更新", "移动" or "全量备份"
    QString path;
    QString from;   // a move's old path, else empty
};

// The viewer's rows for a published summary, in display order.
QList<RenewItem> renewItems(const PassResult &result);

Q_DECLARE_METATYPE(PassResult)
