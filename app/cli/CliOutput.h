#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// What the tool writes: items on standard output, one a line, their fields separated by tabs, for
// scripts to read; messages and progress on standard error.

// A field of text, in UTF-8.
QByteArray textField(const QString &text);
// A field naming a path, in the file system's own bytes, so that a script can hand it on as it is.
QByteArray pathField(const QString &path);
// A time (seconds since the epoch) as "yyyy-MM-dd hh:mm:ss" in local time; "-" for 0.
QByteArray timeField(qint64 seconds);

// Writes one item: the fields joined by tabs. A backslash, tab, line break or carriage return inside
// a field is written as \\, \t, \n or \r, so that every item stays on one line.
void printItem(const QList<QByteArray> &fields);

// Writes a line to standard error.
void printMessage(const QString &text);
