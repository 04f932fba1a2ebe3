/*
 * Finds kept files and folders by a part of their name, going through the points one after another
 * and handing each hit to a callback as the walk meets it. A recursive walk deals with one folder
 * at a time and carries the path built so far, so hits come out relative to the point's folder.
 * The stop flag is polled between points, names and subfolders, and raising it ends the search
 * without an error.
 */
#include "engine/RestoreSearch.h"

#include "engine/Roots.h"
#include "platform/FileSystem.h"

#include <vector>

namespace {

// Visits what dir holds (rel its path below the point's folder, in text), folders after the folder's
// own entries; never opens anything through a link.
void searchFolder(const fs::Dir &dir, const QString &rel, const QString &text, int point,
                  const std::function<void(const FoundItem &item)> &found, const std::atomic<bool> &stop)
{
    std::vector<QByteArray> folders;
    fs::readNames(dir, [&](QByteArrayView bytes, fs::Type type) {
        if (stop)
            return;
        fs::Status st;
        // A listing may give no type for a name; the stat then settles it, and a name still
        // without one is dropped by the next test.
        if (type == fs::Type::None && fs::statAt(dir, bytes, fs::Follow::Never, st))
            type = st.type;
        if (type != fs::Type::File && type != fs::Type::Dir)
            return;
        const QString name = fs::decodeName(bytes);
        const QString path = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
        if (name.contains(text, Qt::CaseInsensitive))
            found({path, type == fs::Type::Dir, point});
        // The raw bytes are kept, so the later open uses exactly the name the listing gave.
        if (type == fs::Type::Dir)
            folders.push_back(bytes.toByteArray());
    });
    for (const QByteArray &name : folders) {
        if (stop)
            return;
        const fs::Dir sub = fs::openFolderAt(dir, name, fs::Follow::Never);
        if (sub.isOpen()) {
            const QString decoded = fs::decodeName(name);
            searchFolder(sub, rel.isEmpty() ? decoded : rel + QLatin1Char('/') + decoded, text, point, found, stop);
        }
    }
}

} // namespace

void searchKeptNames(const QList<RestorePoint> &points, const QString &text,
                     const std::function<void(const FoundItem &item)> &found, const std::atomic<bool> &stop)
{
    if (text.isEmpty())
        return;
    for (int i = 0; i < points.size() && !stop; ++i) {
        // A point that does not open is passed over but still counted by i, so the reported index
        // keeps fitting points.
        const fs::Dir root = openRoot(points.at(i).root, points.at(i).remote.get());
        if (root.isOpen())
            searchFolder(root, QString(), text, i, found, stop);
    }
}
