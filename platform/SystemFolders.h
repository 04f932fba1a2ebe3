#pragma once
#include <QString>

// True when a copy folder at this path would write into the operating system's own space: on Windows
// anywhere on the system drive; elsewhere "/" itself or inside the system's own top-level folders
// (/bin, /boot, /dev, /etc, /lib*, /proc, /run, /sbin, /sys, /usr, /var).
bool isSystemLocation(const QString &path);
