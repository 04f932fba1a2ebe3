#pragma once
#include <QString>

// Opens an existing folder in the desktop's file manager, else shows "文件夹不存在". When the desktop
// cannot open it, shows "无法打开文件夹" with the folder and the reason. A folder on another machine
// (an sftp address) is not opened: the message shows its address.
void openFolder(const QString &path);

// Opens the product website in the browser; when the desktop cannot, shows "无法打开网页" with the
// address and the reason.
void openWebsite();

// From now on file, http and https addresses asked of QDesktopServices are opened through openOnDesktop,
// and a failure it reports, at once or later, is shown as above. The entry calls it once, before any
// window; a handler that a test sets for one of these schemes afterwards takes its place.
void installDesktopOpener();
