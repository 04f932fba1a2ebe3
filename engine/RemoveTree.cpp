#include "engine/RemoveTree.h"

#include "platform/FileSystem.h"

bool removeTree(const QString &given)
{
    // "link/" would name the link's target, not the link.
    QString path = given;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return false;
    const fs::Dir parent = fs::openFolder(fs::encodePath(slash == 0 ? QStringLiteral("/") : path.left(slash)));
    // A folder that is not there holds nothing.
    if (!parent.isOpen())
        return fs::lastFailure() == fs::Failure::NotFound;
    return fs::removeTreeAt(parent, fs::encodePath(path.mid(slash + 1)));
}
