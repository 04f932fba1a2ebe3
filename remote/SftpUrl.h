#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

namespace remote {

// A copy (or version) folder on another machine, reached over SSH: sftp://user@host[:port]/path.
// path is absolute on the server, in the bytes the server takes (UTF-8 of the text).
struct SftpUrl {
    QString user;
    QString host; // a name, an IPv4 address or an IPv6 address without its brackets
    int port = 22;
    QByteArray path;

    bool operator==(const SftpUrl &o) const = default;
};

// Whether a task's folder text names a folder on another machine (it begins with "sftp://"): such a
// text never goes to the local file system, also when it is malformed.
bool isRemotePath(const QString &text);

// The parts of text; nothing when it is not a well-formed sftp URL: no user or host, a port outside
// 1..65535, a path that is not absolute or holds "." or ".." parts, control characters anywhere.
std::optional<SftpUrl> parseSftpUrl(const QString &text);

// The text of url, as parseSftpUrl reads it back (IPv6 hosts in brackets, port only when not 22).
QString sftpUrlText(const SftpUrl &url);

} // namespace remote
