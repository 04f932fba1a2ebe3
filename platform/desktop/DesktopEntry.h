#pragma once
#include <QString>

#ifndef Q_OS_WIN
// The Exec value of a desktop entry that runs program without arguments: quoted, with '"', '`', '$'
// and '\' escaped inside the quotes, a literal '%' doubled (no field code), then escaped again as a
// desktop-entry string ("\\", "\n", "\t", "\r").
QString desktopExecValue(const QString &program);
#endif
