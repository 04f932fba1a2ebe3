#pragma once
#include <QString>

bool isDir(const QString &path);
bool isFile(const QString &path);
// True while anything stands at path, a dangling link included.
bool entryExists(const QString &path);

// True when child is parent itself or lies inside it. Both get a trailing "/"; nothing else is normalised.
bool isInside(const QString &parent, const QString &child, bool ignoreCase);
// True when either path is the other or lies inside it.
bool isNested(const QString &a, const QString &b, bool ignoreCase);

// path with every link on its way resolved, as far as it exists ("." and ".." taken out); the part
// beyond the deepest existing folder is kept as written. Empty for an empty path.
QString resolvedPath(const QString &path);
// isNested of the paths as written or as resolved: a link standing for a folder counts as that
// folder.
bool isNestedResolved(const QString &a, const QString &b, bool ignoreCase);
