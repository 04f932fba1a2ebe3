/*
 * Carries the paths of unsettled files from one pass to the next through the task database: loaded
 * paths become flags on a tree, and flags become stored paths again.
 */
#include "engine/Unsettled.h"

#include "store/UnsettledTable.h"

#include <QSet>

void markUnsettled(SourceTree &tree, const QString &connection)
{
    for (const QString &path : loadUnsettled(connection)) {
        const qint32 at = tree.findPath(path);
        // Paths gone from the tree, or folders by now, are skipped.
        if (at >= 0 && !tree.entry(at).isDir)
            tree.setFlags(at, entryflag::Unsettled);
    }
}

bool keepUnsettled(const QString &connection, const SourceTree &walked, const SourceTree &marked,
                   const CopyLog &markedLog)
{
    // A set, as both trees may name the same path.
    QSet<QString> paths;
    for (const qint32 i : walked.files()) {
        if (walked.entry(i).flags & entryflag::Recent)
            paths.insert(walked.path(i));
    }
    for (const qint32 i : marked.files()) {
        if ((marked.entry(i).flags & entryflag::Unsettled) && !markedLog.hasLanded(i))
            paths.insert(marked.path(i));
    }
    return storeUnsettled(connection, QStringList(paths.cbegin(), paths.cend()));
}
