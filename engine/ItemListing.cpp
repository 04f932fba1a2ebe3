#include "engine/ItemListing.h"

#include "engine/Listing.h"

#include <utility>
#include <vector>

namespace {

// dirName is dir in the file system's own bytes: a folder's path for the next calls is joined from
// bytes, its text for the visitor from text, so that no path is turned back from text into bytes.
void visitDir(const QByteArray &dirName, const QString &dir, const ItemVisitor &visit)
{
    // Folders are entered after the folder's own entries, once its listing is closed.
    std::vector<std::pair<QByteArray, QString>> folders;
    fs::readItems(dirName, [&](QByteArrayView name, ItemKind kind) {
        QString path = childPath(dir, fs::decodePath(name));
        if (kind == ItemKind::Folder)
            folders.emplace_back(QByteArray(dirName).append('/').append(name), std::move(path));
        else
            visit(path, kind);
    });
    for (const auto &[name, path] : folders) {
        if (visit(path, ItemKind::Folder))
            visitDir(name, path, visit);
    }
}

} // namespace

void visitItems(const QString &root, const ItemVisitor &visit)
{
    visitDir(fs::encodePath(root), root, visit);
}

ItemListing listItems(const QString &root)
{
    ItemListing out;
    visitItems(root, [&out](const QString &path, ItemKind kind) {
        (kind == ItemKind::File ? out.files : out.dirs).append(path);
        return true;
    });
    return out;
}
