#pragma once
#include <QString>
#include <QStringList>

// Everything below a folder, in the order of the unfiltered source walk (a folder's own entries,
// then its folders in pre-order), except that a link is one item and is never entered: a link to a
// folder is listed with the folders, any other link with the files. Used on the copy folder and the
// version folders, where a link must never lead the engine to anything outside them.
struct ItemListing {
    QStringList files; // files, links to files, dangling links and other non-folder entries
    QStringList dirs;  // real folders and links to folders
};

ItemListing listItems(const QString &root);

// True for a symbolic link (on Windows also a junction), dangling or not.
bool isLinkItem(const QString &path);
