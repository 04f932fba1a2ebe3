/*
 * Flattens the published summary of a pass into rows for the viewer. A non-empty full list wins
 * and the other lists are then ignored; otherwise the rows come as new files, changed files, new
 * folders, changed folders and moves, in that order.
 */
#include "engine/PassResult.h"

QList<RenewItem> renewItems(const PassResult &result)
{
    const QString file = QStringLiteral("文件");
    const QString folder = QStringLiteral("文件夹");
    QList<RenewItem> items;
    if (!result.fullList.isEmpty()) {
        const QString action = QStringLiteral("全量备份");
        for (const QVariantMap &entry : result.fullList) {
            // Any type other than "file", a missing one included, is shown as a folder.
            const bool isFileEntry = entry.value(QStringLiteral("type")).toString() == QLatin1String("file");
            items.append({isFileEntry ? file : folder, action, entry.value(QStringLiteral("path")).toString(), {}});
        }
        return items;
    }
    const QString added = QStringLiteral("新增");
    const QString updated = QStringLiteral("更新");
    for (const QString &p : result.newFiles)
        items.append({file, added, p, {}});
    for (const QString &p : result.changedFiles)
        items.append({file, updated, p, {}});
    for (const QString &p : result.newDirs)
        items.append({folder, added, p, {}});
    for (const QString &p : result.changedDirs)
        items.append({folder, updated, p, {}});
    const QString moved = QStringLiteral("移动");
    // Stops at the shorter of the two path lists. A move without an entry in movedIsDir is shown
    // as a file, since value gives false there.
    for (int k = 0; k < result.movedTo.size() && k < result.movedFrom.size(); ++k)
        items.append({result.movedIsDir.value(k) ? folder : file, moved, result.movedTo.at(k), result.movedFrom.at(k)});
    return items;
}
