#pragma once
#include "platform/MountTable.h"

#include <QString>

// Tells when the file system a folder lies on is mounted anew: a drive plugged in again, a share
// mounted. The folder lies on the mount with the longest mount point that holds its path; a folder on a
// server (sftp://) lies on no mount of this machine and never arrives.
class DriveWatch
{
public:
    explicit DriveWatch(const QString &folder);

    // Reads the mount table; true when, since the call before (or the making), the folder's mount has
    // come into the table and the folder is there. A mount that goes (the folder then lies on the one
    // around it) is no arrival.
    bool arrived();

private:
    QString folder;
    bool remoteFolder;
    QList<MountEntry> table;
};
