#pragma once
#include <QString>

// Removes a file, a link or a directory tree at path: the folder holding it is opened by its path and
// the item removed relative to it (fs::removeTreeAt), so that nothing is ever removed through a link,
// below a mount, or through a folder swapped for a link on the way. A symbolic link (also one to a
// directory, also given with a trailing "/") is removed as the link alone. True when nothing is left at
// path.
bool removeTree(const QString &path);
