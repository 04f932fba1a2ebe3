#pragma once
#include <QString>

// "青岚鸽备份.lnk" in the user's desktop folder: on Linux the one the XDG user-dirs configuration names
// (XDG_DESKTOP_DIR in $XDG_CONFIG_HOME/user-dirs.dirs), else ~/Desktop.
QString desktopLinkPath();

// What the link points at: on Windows the application's folder plus AppConstants("exeName"),
// elsewhere the running executable.
QString desktopLinkTarget();

// Links desktopLinkPath() to desktopLinkTarget(), making the desktop folder when it does not exist yet;
// an existing file there is kept as it is. True when the link path names an existing file afterwards.
bool makeDesktopLink();
