#pragma once
#include <QString>

// Start at logon for the current user. Windows: the value named AppConstants("regName") under the
// per-user Run key. Elsewhere: the XDG autostart entry "<regName>.desktop" in the user's autostart folder.

// The executable path to register: on Windows the current directory in backslash form plus
// AppConstants("exeName"); elsewhere the running executable.
QString autostartTarget();

// The registered executable path, empty when nothing is registered.
QString autostartPath();

// Registers path; the caller checks the outcome by reading autostartPath() back.
void setAutostartPath(const QString &path);

// Removes the registration; nothing registered is fine.
void removeAutostart();

#ifndef Q_OS_WIN
// File of the autostart entry.
QString autostartEntryFile();
#endif
