/*
 * Builds a fresh snapshot of the mounts on each call and keeps nothing between calls. A drive or
 * line that cannot be read is skipped and the rest still listed.
 */
#include "platform/MountTable.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

QList<MountEntry> readMountTable()
{
    QList<MountEntry> table;
    const DWORD drives = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A:, so a mask of 5 lists A: and C:.
        if (!(drives & (1u << i)))
            continue;
        const wchar_t root[] = {wchar_t(L'A' + i), L':', L'\\', 0};
        DWORD serial = 0;
        // Fails for a drive without a medium, which is then left out. The low five bits of the id
        // hold the drive index (0 to 25), so equal serials on two drives still differ: serial 3 on
        // C: gives 3 << 5 | 2 = 98.
        if (GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
            table.append({qint64(serial) << 5 | i, QString::number(serial), QString(QChar(char16_t(u'A' + i))) + QStringLiteral(":/")});
    }
    return table;
}

#else
#include <QFile>

namespace {

// Mount points in mountinfo write space, tab, newline and backslash as octal escapes.
QString unescaped(const QByteArray &field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash: "a\040b" becomes "a b". One that
        // does not parse as octal is kept as it stands.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

} // namespace

QList<MountEntry> readMountTable()
{
    QList<MountEntry> table;
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    // Read whole: the file is made as it is read, and a short read could cut a line.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Field 4 is the last one used; this also drops the empty piece after the final newline.
        if (fields.size() < 5)
            continue;
        bool ok = false;
        const qint64 id = fields.at(0).toLongLong(&ok);
        if (ok)
            table.append({id, QString::fromLatin1(fields.at(2)), unescaped(fields.at(4))});
    }
    return table;
}

#endif
