#include "engine/Roots.h"

#include <QDir>

bool isUsableRoot(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}
