#include "engine/RestoreSearch.h"

#include "engine/ItemListing.h"
#include "engine/RestorePath.h"
#include "platform/FileSystem.h"

void searchKeptNames(const QList<RestorePoint> &points, const QString &text,
                     const std::function<void(const FoundItem &item)> &found, const std::atomic<bool> &stop)
{
    if (text.isEmpty())
        return;
    for (int i = 0; i < points.size() && !stop; ++i) {
        const QString &root = points.at(i).root;
        const qsizetype rootLength = root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1);
        visitItems(root, [&](const QString &path, ItemKind kind) {
            if (stop || kind == ItemKind::FolderLink)
                return false;
            if (relativeName(path).contains(text, Qt::CaseInsensitive)) {
                // The walk tells a link to a file from a file only when asked; only finds are asked.
                if (kind == ItemKind::Folder || !fs::isLink(fs::encodePath(path)))
                    found({path.mid(rootLength), kind == ItemKind::Folder, i});
            }
            return true;
        });
    }
}
