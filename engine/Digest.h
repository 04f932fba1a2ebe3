#pragma once
#include <QByteArray>
#include <QString>

// MD5 of the file's content as 32 lower-case hex digits, read in pieces; that of empty content when
// the file cannot be read.
QString fileMd5(const QString &path);
// The same digest as its 16 bytes.
QByteArray fileDigest(const QString &path);
