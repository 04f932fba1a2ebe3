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

    bool operator==(const SftpUrl &o) const
    {
        return user == o.user && host == o.host && port == o.port && path == o.path;
    }
    bool operator!=(const SftpUrl &o) const { return !(*this == o); }
};

// Whether a task's folder text names a folder on another machine (it begins with "sftp://", in any
// case): such a text never goes to the local file system, also when it is malformed.
bool isRemotePath(const QString &text);

// The parts of text; nothing when it is not a well-formed sftp URL: no user or host, a password
// ("user:secret@", never kept), a port outside 1..65535, a path that is not absolute or holds "." or
// ".." parts, control characters anywhere. Nothing is percent-decoded: '%' stays as it stands, in the
// user and the path alike. Doubled and trailing slashes of the path are dropped ("/" stays "/").
std::optional<SftpUrl> parseSftpUrl(const QString &text);

// The text of url, as parseSftpUrl reads it back (IPv6 hosts in brackets, port only when not 22).
QString sftpUrlText(const SftpUrl &url);

} // namespace remote
