#pragma once
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QString>

// Moves a file, link or folder to the user's recycle bin so that it can be restored from there.
// True only when the item really landed in a trash; otherwise it stays where it was.
bool moveToTrash(const QString &path);

// Moves the item name inside the open folder dir to the recycle bin by a rename relative to dir, never
// through a link; path is the item's full path in the file system's bytes, as the trash records it.
// A folder that is itself a mount, or holds one anywhere below it, is not moved (the mount would go
// along); an item on another file system than every trash it may go to is not moved either. True
// only when the item landed in a trash; otherwise it stays where it was.
bool moveToTrashAt(const fs::Dir &dir, QByteArrayView name, const QByteArray &path);
