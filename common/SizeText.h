#pragma once
#include <QString>

// A number of bytes for the user: "512 B", "1.5 KB", "23.4 MB", "1.2 GB" (steps of 1024, one decimal
// from KB on).
QString sizeText(qint64 bytes);
