#pragma once
#include "platform/FileSystem.h"

#include <QString>
#include <QStringList>

#include <functional>

// What an item below a folder is. A link is one item and is never entered: a link to a folder is a
// FolderLink, any other link a File.
using ItemKind = fs::ItemKind;

// Called for every item below a folder, in the order of the unfiltered source walk (a folder's own
// entries, then its folders in pre-order); for a Folder, returns whether to walk into it.
using ItemVisitor = std::function<bool(const QString &path, ItemKind kind)>;

// Walks everything below root with one status call per entry at most (none where the folder listing
// tells the type), never entering a link. Used on the copy folder and the version folders, where a
// link must never lead the engine to anything outside them.
void visitItems(const QString &root, const ItemVisitor &visit);

// Everything below a folder, as visitItems gives it.
struct ItemListing {
    QStringList files; // File items
    QStringList dirs;  // Folder and FolderLink items
};

ItemListing listItems(const QString &root);
