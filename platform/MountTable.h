#pragma once
#include <QList>
#include <QString>

// One mounted file system: an id that a new mount never shares with the one before it while both are
// in the table (Linux: the mount id; Windows: the drive's volume serial number), and where it is mounted.
struct MountEntry {
    qint64 id = 0;
    QString mountPoint; // absolute, "/" separated, no trailing "/" except the root's
};

// The file systems mounted now, as this process sees them (Linux: /proc/self/mountinfo; Windows: the
// drive letters in use). Empty when the table cannot be read.
QList<MountEntry> readMountTable();
