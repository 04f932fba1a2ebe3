/*
 * Answers what the points hold at a relative path and how a kept file stands against the current
 * one. A lookup splits the path into its parent and its last name, opens the parent below the root
 * without following links, and asks for the name there; reading a digest takes the same route. The
 * functions over many points repeat a lookup or a listing for each point and record its index. No
 * state is kept between calls.
 */
#include "engine/RestoreStates.h"

#include "common/Md5.h"
#include "engine/Digest.h"
#include "engine/RestorePath.h"
#include "engine/Roots.h"
#include "platform/FileSystem.h"

#include <QMap>

namespace {

// The folder relative below root, never through a link; not open when a part is missing, not a
// folder or a link.
fs::Dir openBelow(const QString &root, const QString &relative, RemoteRoots *remote)
{
    const QString rel = relativeParts(relative).join(QLatin1Char('/'));
    return fs::openFolderBelow(openRoot(root, remote), fs::encodeName(rel));
}

// Any type other than file or folder, a link included, leaves kind at None, which callers read as
// nothing kept.
KeptItem itemOf(const fs::Status &st)
{
    KeptItem item;
    if (st.type == fs::Type::File)
        item.kind = KeptItem::Kind::File;
    else if (st.type == fs::Type::Dir)
        item.kind = KeptItem::Kind::Folder;
    else
        return item;
    item.size = st.type == fs::Type::File ? st.size : 0;
    item.modifiedMSecs = fs::msecsOf(st.modifiedNs);
    return item;
}

// The digest of the kept file relative below root, read as keptItemAt finds it; empty when it
// cannot be read to its end.
QByteArray keptDigest(const QString &root, const QString &relative, const std::atomic<bool> *stop,
                      RemoteRoots *remote)
{
    // For "a/b.txt" the slash is at 1 and the parent is "a". For "b.txt" the index is -1, which
    // qMax raises to 0 for an empty parent; left() with a negative count would return the whole
    // text.
    const fs::Dir dir = openBelow(root, relative.left(qMax(0, int(relative.lastIndexOf(QLatin1Char('/'))))), remote);
    const fs::File file = dir.isOpen() ? fs::openFileAt(dir, fs::encodeName(relativeName(relative)), fs::Follow::Never)
                                       : fs::File();
    Md5 hash;
    if (!file.isOpen() || !fs::digestFile(file, hash, stop))
        return QByteArray();
    return hash.result();
}

} // namespace

KeptItem keptItemAt(const QString &root, const QString &relative, RemoteRoots *remote)
{
    fs::Status st;
    // The point's folder itself has no parent below the root to look it up in, so the opened
    // folder is asked directly.
    if (relative.isEmpty()) {
        const fs::Dir dir = openRoot(root, remote);
        if (!dir.isOpen() || !fs::statOf(dir, st))
            return KeptItem();
        return itemOf(st);
    }
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    const fs::Dir parent = openBelow(root, slash < 0 ? QString() : relative.left(slash), remote);
    if (!parent.isOpen() || !fs::statAt(parent, fs::encodeName(relativeName(relative)), fs::Follow::Never, st))
        return KeptItem();
    return itemOf(st);
}

QList<KeptState> keptStates(const QList<RestorePoint> &points, const QString &relative)
{
    QList<KeptState> states;
    for (int i = 0; i < points.size(); ++i) {
        const KeptItem item = keptItemAt(points.at(i).root, relative, points.at(i).remote.get());
        // The index into points is stored, not the position in the result: when points 0 and 2
        // hold the path and 1 does not, the states carry 0 and 2.
        if (item.exists())
            states.append({i, item});
    }
    return states;
}

// The tests run from cheap to costly: kind, then size and time, then content if byMd5 is set.
// Times of 5100 and 5900 ms both fall in second 5 and match, while 5999 and 6000 ms do not.
CurrentMatch compareWithCurrent(const QString &root, const QString &relative, const KeptItem &item,
                                const QString &currentPath, bool byMd5, const std::atomic<bool> *stop,
                                RemoteRoots *remote)
{
    if (item.kind == KeptItem::Kind::Folder)
        return CurrentMatch::Folder;
    const fs::Status current = fs::statPath(currentPath);
    if (current.type != fs::Type::File)
        return CurrentMatch::NoCurrent;
    // Whole seconds, as the snapshot compares: a copy on a file system with coarser times is no change.
    if (current.size != item.size || fs::msecsOf(current.modifiedNs) / 1000 != item.modifiedMSecs / 1000)
        return CurrentMatch::Differs;
    if (byMd5) {
        // Reached only when size and time agree, so other files are never read. An empty kept
        // digest is turned down before the comparison, so a failed or stopped read of the kept
        // file cannot count as Same.
        const QByteArray kept = keptDigest(root, relative, stop, remote);
        if (kept.isEmpty() || kept != fileDigest(fs::encodePath(currentPath), stop))
            return CurrentMatch::Differs;
    }
    return CurrentMatch::Same;
}

QList<KeptChild> keptChildren(const QList<RestorePoint> &points, const QString &relative)
{
    // Keyed by the name as compared, then its kind: folders sort before files.
    QMap<std::pair<bool, QString>, KeptChild> merged;
    for (int i = 0; i < points.size(); ++i) {
        const fs::Dir dir = openBelow(points.at(i).root, relative, points.at(i).remote.get());
        if (!dir.isOpen())
            continue;
        fs::readNames(dir, [&](QByteArrayView bytes, fs::Type type) {
            fs::Status st;
            if (type == fs::Type::None && fs::statAt(dir, bytes, fs::Follow::Never, st))
                type = st.type;
            if (type != fs::Type::File && type != fs::Type::Dir)
                return;
            const QString name = fs::decodeName(bytes);
            const bool isDir = type == fs::Type::Dir;
            // False sorts before true, so !isDir puts folders first. The case-folded name decides
            // the order, and the exact name after the null character keeps "Readme" and "README"
            // as two neighbouring entries. The first point to hold a name creates its entry, and
            // later points find the same one.
            KeptChild &child = merged[{!isDir, name.toCaseFolded() + QChar(0) + name}];
            child.name = name;
            child.isDir = isDir;
            child.points.append(i);
        });
    }
    return merged.values();
}
