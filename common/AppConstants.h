#pragma once
#include <QString>

// Fixed values asked for by name: "appName", "exeName", "regName", "headIcon", "devPath".
// Any other key (letter case counts) yields the empty string.
QString AppConstants(const QString &key);

// File whose presence in the current directory marks the development tree.
QString devTreeMarker();

// Makes the executable's folder current, or the development folder when data/main.db is missing there.
void setupWorkingDirectory();
