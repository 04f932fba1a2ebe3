#pragma once
#include <QString>

// The link on the user's desktop that starts the program.
// Windows: "青岚鸽备份.lnk", a shortcut to desktopLinkTarget(), in the desktop folder.
// Linux: "qinglange-backup.desktop", a launcher (desktop entry) running desktopLinkTarget() with the
// program's icon, in the folder `xdg-user-dir DESKTOP` names; without that program, or when it names
// the home itself (no desktop configured), the folder of XDG_DESKTOP_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop.
QString desktopLinkPath();

// What the link starts: on Windows the application's folder plus AppConstants("exeName"), elsewhere
// the running executable.
QString desktopLinkTarget();

// Makes the link, and the desktop folder when it does not exist yet; an existing file of the link's
// name is kept as it is. On Linux the launcher is executable and, where `gio` exists, marked trusted
// (metadata::trusted), which GNOME's desktop asks before it starts a launcher. True when the link path
// names an existing file afterwards.
bool makeDesktopLink();
