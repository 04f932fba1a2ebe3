#pragma once
#include <QString>

// Moves a file, link or folder to the user's recycle bin so that it can be restored from there.
// True only when the item really landed in a trash; otherwise it stays where it was.
bool moveToTrash(const QString &path);
