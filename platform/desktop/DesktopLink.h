#pragma once
#include <QString>

// "青岚鸽备份.lnk" in the user's desktop folder.
QString desktopLinkPath();

// What the link points at: on Windows the application's folder plus AppConstants("exeName"),
// elsewhere the running executable.
QString desktopLinkTarget();

// Links desktopLinkPath() to desktopLinkTarget(); an existing file there is kept as it is.
// True when the link path names an existing file afterwards.
bool makeDesktopLink();
