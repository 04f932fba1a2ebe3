#include "engine/ItemListing.h"

#include "engine/Listing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

bool isLinkItem(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.isSymbolicLink() || info.isJunction();
#else
    return info.isSymLink();
#endif
}

namespace {

#ifdef Q_OS_UNIX
// The kind of an entry from its directory type, asking the file system only where the listing does
// not tell (d_type unknown) and, for a link, where it leads.
bool entryKind(const QByteArray &path, unsigned char type, ItemKind &kind)
{
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (::lstat(path.constData(), &st) != 0)
            return false;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR)
        kind = ItemKind::Folder;
    else if (type == DT_LNK)
        kind = ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? ItemKind::FolderLink : ItemKind::File;
    else
        kind = ItemKind::File;
    return true;
}

void visitDir(const QByteArray &dirName, const QString &dir, const ItemVisitor &visit)
{
    DIR *listing = ::opendir(dirName.constData());
    if (!listing)
        return;
    // Folders are entered after the folder's own entries, once its listing is closed.
    std::vector<std::pair<QByteArray, QString>> folders;
    while (const dirent *entry = ::readdir(listing)) {
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        QByteArray childName = dirName + '/' + name;
        ItemKind kind;
        if (!entryKind(childName, entry->d_type, kind))
            continue;
        QString path = childPath(dir, QFile::decodeName(name));
        if (kind == ItemKind::Folder)
            folders.emplace_back(std::move(childName), std::move(path));
        else
            visit(path, kind);
    }
    ::closedir(listing);
    for (const auto &[name, path] : folders) {
        if (visit(path, ItemKind::Folder))
            visitDir(name, path, visit);
    }
}
#else
void visitDir(const QString &dir, const ItemVisitor &visit)
{
    const QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::NoSort);
    QStringList folders;
    for (const QString &name : names) {
        const QString path = childPath(dir, name);
        if (!QFileInfo(path).isDir())
            visit(path, ItemKind::File);
        else if (isLinkItem(path))
            visit(path, ItemKind::FolderLink);
        else
            folders.append(path);
    }
    for (const QString &path : std::as_const(folders)) {
        if (visit(path, ItemKind::Folder))
            visitDir(path, visit);
    }
}
#endif

} // namespace

void visitItems(const QString &root, const ItemVisitor &visit)
{
#ifdef Q_OS_UNIX
    visitDir(QFile::encodeName(root), root, visit);
#else
    visitDir(root, visit);
#endif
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
