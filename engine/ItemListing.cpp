#include "engine/ItemListing.h"

#include <QDir>
#include <QFileInfo>

bool isLinkItem(const QString &path)
{
    const QFileInfo info(path);
#ifdef Q_OS_WIN
    return info.isSymbolicLink() || info.isJunction();
#else
    return info.isSymLink();
#endif
}

static void walk(const QString &dir, ItemListing &out)
{
    QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
#ifndef Q_OS_WIN
    filters |= QDir::System; // dangling links are leftovers like any other entry
#endif
    const QStringList names = QDir(dir).entryList(filters, QDir::NoSort);
    QStringList subDirs;
    for (const QString &name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        if (!QFileInfo(path).isDir())
            out.files.append(path);
        else if (isLinkItem(path))
            out.dirs.append(path);
        else
            subDirs.append(path);
    }
    for (const QString &sub : std::as_const(subDirs)) {
        out.dirs.append(sub);
        walk(sub, out);
    }
}

ItemListing listItems(const QString &root)
{
    ItemListing out;
    walk(root, out);
    return out;
}
