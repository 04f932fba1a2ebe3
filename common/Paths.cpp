/*
 * Answers questions about paths. isDir, isFile and entryExists ask the disk, while isInside and
 * isNested compare strings and never touch it. resolvedPath climbs to the deepest part that
 * exists, resolves that and puts the remainder back. isNestedResolved joins the two, comparing the
 * paths as given and, if that finds nothing, their resolved forms.
 */
#include "common/Paths.h"

#include <QDir>
#include <QFileInfo>

bool isDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool isFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

static QString containmentForm(const QString &path, bool ignoreCase)
{
    // With the slash, "/a/b" is no parent of "/a/bc", yet a path still begins with itself. One
    // that already ends in a slash, such as the root, gets no second.
    QString p = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    return ignoreCase ? p.toLower() : p;
}

bool isInside(const QString &parent, const QString &child, bool ignoreCase)
{
    return containmentForm(child, ignoreCase).startsWith(containmentForm(parent, ignoreCase));
}

bool isNested(const QString &a, const QString &b, bool ignoreCase)
{
    return isInside(a, b, ignoreCase) || isInside(b, a, ignoreCase);
}

QString resolvedPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QString existing = absolute;
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const int slash = int(existing.lastIndexOf(QLatin1Char('/')));
        if (slash < 0 || QDir(existing).isRoot())
            return absolute;
        // With "/a" as the deepest existing folder of "/a/x/y", rest grows from "y" to "x/y".
        rest = existing.mid(slash + 1) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        // The root keeps its slash: "/" and "C:/", never "" or "C:". A folder whose name ends in ':'
        // ("sftp:") is no drive.
        existing = existing.left(slash == 0 || (slash == 2 && existing.at(1) == QLatin1Char(':')) ? slash + 1 : slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return absolute;
    return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest);
}

bool isNestedResolved(const QString &a, const QString &b, bool ignoreCase)
{
    return isNested(a, b, ignoreCase) || isNested(resolvedPath(a), resolvedPath(b), ignoreCase);
}
