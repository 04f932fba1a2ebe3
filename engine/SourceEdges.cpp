#include "engine/SourceEdges.h"

#include "engine/Listing.h"
#include "engine/PassLog.h"
#include "engine/PassPlan.h"
#include "engine/Roots.h"
#include "platform/FileSystem.h"
#include "store/SourceMountTable.h"

#include <QHash>
#include <QSet>


namespace {

// The folder at i and everything below it keeps its copy and rows: the folder and those below as
// not listed, the files as not read.
void markNotRead(SourceTree &source, qint32 i)
{
    const TreeEntry &e = source.entry(i);
    if (!e.isDir) {
        source.setFlags(i, entryflag::Unreadable);
        return;
    }
    source.setFlags(i, entryflag::Unlistable);
    const qint32 first = qint32(e.firstChild);
    const qint32 end = first + qint32(e.childCount);
    for (qint32 c = first; c < end; ++c)
        markNotRead(source, c);
}

} // namespace

void keepUnpluggedMounts(SourceTree &source, const QString &connection, PassLog &log)
{
    QStringList recorded;
    if (!loadSourceMounts(connection, recorded))
        return;
    QStringList now;
    for (const qint32 i : source.dirs()) {
        if (source.entry(i).flags & entryflag::MountRoot)
            now.append(fs::decodeName(source.relativePath(i)));
    }
    const QSet<QString> mounted(now.cbegin(), now.cend());
    for (const QString &rel : std::as_const(recorded)) {
        if (mounted.contains(rel))
            continue;
        const qint32 i = source.find(fs::encodeName(rel));
        // The folder itself is gone from the source (or the walk could not reach it): the usual rules
        // hold, and nothing is recorded any more.
        if (i < 0 || !source.entry(i).isDir)
            continue;
        markNotRead(source, i);
        log.notBackedUp(source.path(i), Operation::Read, Reason::MountGone);
        now.append(rel);
    }
    saveSourceMounts(connection, now);
}

void keepCaseTwinsApart(const PassPlan &plan, SourceTree &source, PassLog &log)
{
    const fs::Dir copy = openRoot(plan.task.savePath, plan.remote.get());
    if (!copy.isOpen() || !fs::foldsCase(copy))
        return;
    // Entries by folder and folded name; the sets of more than one are the clashes.
    using Key = QPair<qint32, QString>;
    QHash<Key, qint32> first;
    QHash<Key, std::vector<qint32>> clashes;
    for (qint32 i = 0; i < source.entryCount(); ++i) {
        const Key key{source.entry(i).parent, fs::decodeName(source.name(i)).toCaseFolded()};
        const auto it = first.constFind(key);
        if (it == first.cend()) {
            first.insert(key, i);
            continue;
        }
        std::vector<qint32> &set = clashes[key];
        if (set.empty())
            set.push_back(it.value());
        set.push_back(i);
    }
    for (const std::vector<qint32> &set : std::as_const(clashes)) {
        // The one whose name the copy already holds keeps it, so that a newcomer never takes over
        // another's copy; otherwise the lowest name by its bytes.
        const qint32 parent = source.entry(set.front()).parent;
        QSet<QByteArray> inCopy;
        fs::readNames(fs::openFolderBelow(copy, parent < 0 ? QByteArray() : source.relativePath(parent)),
                      [&inCopy](QByteArrayView name, fs::Type) { inCopy.insert(name.toByteArray()); });
        qint32 kept = -1;
        for (const qint32 i : set) {
            const bool held = inCopy.contains(source.name(i).toByteArray());
            const bool keptHeld = kept >= 0 && inCopy.contains(source.name(kept).toByteArray());
            if (kept < 0 || (held && !keptHeld) || (held == keptHeld && source.name(i) < source.name(kept)))
                kept = i;
        }
        for (const qint32 i : set) {
            if (i == kept)
                continue;
            markNotRead(source, i);
            log.notBackedUp(source.path(i), Operation::Copy, Reason::CaseTwin);
        }
    }
}
