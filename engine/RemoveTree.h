#pragma once
#include <QString>

// Removes a file, a link or a directory tree. A symbolic link (also one to a directory) is removed as
// the link alone: nothing it points to is ever walked or deleted. True when nothing is left at path.
bool removeTree(const QString &path);
