#pragma once
#include <QString>
#include <QStringList>

// Paths of a restore are relative to the task's source folder, and the same relative path names the
// item in the copy folder and in every version folder: "a/b/c.txt", or "" for the whole folder.

// The relative form of path: given relative to the source folder sourceRoot, or absolute inside it.
// Empty parts and "." parts are dropped, a trailing "/" too. False for an absolute path outside the
// source folder and for any ".." part, which could lead out of the folder it is taken against.
bool relativeRestorePath(const QString &path, const QString &sourceRoot, QString &relative);

// The item at relative below root; root itself for "".
QString pathBelow(const QString &root, const QString &relative);

// The parts of a relative path, outermost first; none for "".
QStringList relativeParts(const QString &relative);

// The last part of a relative path: the name the item has; "" for "".
QString relativeName(const QString &relative);
