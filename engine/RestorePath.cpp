/*
 * Works on path text alone, without looking at the disk: a given path is first reduced to a
 * relative form with single slashes, which the other helpers join to a root, split into parts or
 * take the last name from.
 */
#include "engine/RestorePath.h"

#include <QDir>

bool relativeRestorePath(const QString &path, const QString &sourceRoot, QString &relative)
{
    QString rest = path;
    if (QDir::isAbsolutePath(path)) {
        // The closing slash makes the prefix end at a folder boundary: with "/a/b" as source,
        // "/a/bc/x" does not match.
        const QString root = sourceRoot.endsWith(QLatin1Char('/')) ? sourceRoot : sourceRoot + QLatin1Char('/');
        if (path == sourceRoot || path == root)
            rest.clear();
        else if (path.startsWith(root))
            rest = path.mid(root.size());
        else
            return false;
    }
    QStringList parts;
    for (const QString &part : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Even "a/../b" is refused, and relative keeps its old value.
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String("."))
            parts.append(part);
    }
    relative = parts.join(QLatin1Char('/'));
    return true;
}

QString pathBelow(const QString &root, const QString &relative)
{
    if (relative.isEmpty())
        return root;
    return root.endsWith(QLatin1Char('/')) ? root + relative : root + QLatin1Char('/') + relative;
}

QStringList relativeParts(const QString &relative)
{
    return relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString relativeName(const QString &relative)
{
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
}
