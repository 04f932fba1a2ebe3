#include "common/Paths.h"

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
