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
