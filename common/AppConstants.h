#pragma once
#include <QString>

// Fixed values asked for by name: "appName", "exeName", "regName", "headIcon", "devPath".
// Any other key (letter case counts) yields the empty string.
QString AppConstants(const QString &key);

// File whose presence in the current directory marks the development tree.
QString devTreeMarker();

// True for an installed build (the package build), which keeps its application folder in the user's data
// folder; false for a portable or development build.
bool isInstalledBuild();

// The application folder, the one setupWorkingDirectory() makes current. An installed build:
// "<data home>/qinglange-backup", the data home being $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; exeDir and devPath are not looked at. Otherwise exeDir when exeDir/data/main.db is
// a regular file or a link (which the start then refuses), else devPath when that is an existing folder, else exeDir.
QString chooseApplicationFolder(bool installedBuild, const QString &exeDir, const QString &devPath);

// Makes folder current. With makeIt (the installed build) the folder is first made when missing, readable
// by its owner only, and data/ inside it. False when it could not be made or entered; the current
// directory is then unchanged.
bool enterApplicationFolder(const QString &folder, bool makeIt);

// Enters the application folder of this build, chosen from the executable's folder and
// AppConstants("devPath") as above; the result as enterApplicationFolder's.
bool setupWorkingDirectory();
