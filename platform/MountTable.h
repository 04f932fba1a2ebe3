#pragma once
#include <QList>
#include <QString>

// One mounted file system: its id (Linux: the mount id, which the system hands out again once a mount
// is gone; Windows: the drive's volume serial number), the file system's device, and where it is mounted.
// The three together tell one mount from another.
struct MountEntry {
    qint64 id = 0;
    QString device;     // Linux: "major:minor"; Windows: the volume serial number
    QString mountPoint; // absolute, "/" separated, no trailing "/" except the root's
    bool operator==(const MountEntry &o) const { return id == o.id && device == o.device && mountPoint == o.mountPoint; }
};

// The file systems mounted now, as this process sees them (Linux: /proc/self/mountinfo; Windows: the
// drive letters in use). Empty when the table cannot be read.
QList<MountEntry> readMountTable();
