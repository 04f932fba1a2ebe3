#pragma once
#include <QString>

// Bytes for the user: "12.3 MB" (units of 1,000, as the file managers of the desktops show them).
QString byteText(qint64 bytes);
