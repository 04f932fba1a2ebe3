#pragma once
#include <QString>
#include <QStringList>

// Table sourceMounts of a task database: the folders of the source that were mount points (another
// file system than their parent's) as of the last pass, each by its path relative to the source
// folder in the reversible text form of its bytes. Made on first use; older databases without it
// read as holding none.

// The recorded folders; false when the table cannot be read (then none).
bool loadSourceMounts(const QString &connectionName, QStringList &relativePaths);
// Replaces the recorded folders by these, in one transaction; false when that failed.
bool saveSourceMounts(const QString &connectionName, const QStringList &relativePaths);
