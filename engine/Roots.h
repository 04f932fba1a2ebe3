#pragma once
#include <QString>

// Whether a pass may take path as the root of a tree it reads or writes: only an absolute path. An
// empty or relative one would stand for the current folder, and an empty root put before the
// relative part of a path ("" + "/a/b") names a place below the file-system root.
bool isUsableRoot(const QString &path);
