#pragma once
#include <QString>
#include <functional>

class QUrl;

// Hands an address (a local folder or file, or a web page) to the desktop to open. Linux: runs xdg-open
// in the background, without waiting for it; failed gets the reason, on the event loop, when xdg-open
// cannot be started, ends with a non-zero exit code (the reason then names it, with the last line
// xdg-open wrote to standard error) or crashes. Windows: QDesktopServices::openUrl; failed runs before the
// return when that refuses. failed runs at most once; success is never reported.
void openOnDesktop(const QUrl &url, const std::function<void(const QString &reason)> &failed);
