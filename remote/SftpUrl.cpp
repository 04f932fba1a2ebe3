/*
 * Turns the text of a remote folder into its parts and back, by string cuts alone. parseSftpUrl
 * drops the scheme, cuts at the first slash into authority and path, then cuts the authority at
 * its last '@' into user and host with port. Each part goes through a small check, and the first
 * one that fails ends the parse with nothing. sftpUrlText joins the parts again.
 */
#include "remote/SftpUrl.h"

#include <QStringList>

#include <algorithm>

namespace remote {

namespace {

const QLatin1String kScheme("sftp://");

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A host name or IPv4 address: no separator of the URL, no space, nothing of a bracketed address.
bool isPlainHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host)
        if (c.isSpace() || QStringLiteral("/@:[]?#").contains(c))
            return false;
    return true;
}

// Looks at the characters, not at their grouping, so "1:2" passes; a zone suffix such as "%eth0"
// does not.
bool isIpv6(const QString &host)
{
    if (!host.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : host)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F')) || c == QLatin1Char(':') || c == QLatin1Char('.')))
            return false;
    return true;
}

// Five digits at most keep toInt far from overflow; the range check then refuses 0 and 65536 to
// 99999. A sign or a space fails the digit test.
bool parsePort(const QString &text, int &port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    port = text.toInt();
    return port >= 1 && port <= 65535;
}

// The absolute path without empty parts (a doubled or trailing slash); nothing when a part is "." or "..".
std::optional<QByteArray> normalPath(const QString &text)
{
    if (!text.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QByteArray path;
    // "/a//b/" gives the parts a and b and so "/a/b"; "/" gives no part at all, which the return
    // turns back into "/".
    for (const QString &part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
        path += '/' + part.toUtf8();
    }
    return path.isEmpty() ? QByteArray("/") : path;
}

} // namespace

bool isRemotePath(const QString &text)
{
    return text.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<SftpUrl> parseSftpUrl(const QString &text)
{
    if (!isRemotePath(text) || hasControlCharacter(text))
        return std::nullopt;
    const QString rest = text.mid(kScheme.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QString authority = rest.left(slash);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    // -1 is a missing '@', 0 an empty user. With "a@b@host" the last '@' is taken and the user
    // "a@b" is refused below.
    if (at <= 0)
        return std::nullopt;
    SftpUrl url;
    url.user = authority.left(at);
    // A password in the URL ("user:secret@") is refused, never kept.
    if (url.user.contains(QLatin1Char(':')) || url.user.contains(QLatin1Char('@'))
        || std::any_of(url.user.begin(), url.user.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    QString hostPort = authority.mid(at + 1);
    QString portText;
    bool hasPort = false;
    if (hostPort.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPort.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        // For "[::1]:2222" close is 4, so the host is the 3 characters "::1" and ":2222" is left
        // for the port.
        url.host = hostPort.mid(1, close - 1);
        const QString after = hostPort.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            hasPort = true;
            portText = after.mid(1);
        }
        if (!isIpv6(url.host))
            return std::nullopt;
    } else {
        // An IPv6 address without brackets fails here: "fe80::1" is cut into host "fe80" and port
        // ":1", which is no number.
        const qsizetype colon = hostPort.indexOf(QLatin1Char(':'));
        url.host = colon < 0 ? hostPort : hostPort.left(colon);
        if (colon >= 0) {
            hasPort = true;
            portText = hostPort.mid(colon + 1);
        }
        if (!isPlainHost(url.host))
            return std::nullopt;
    }
    // hasPort is kept apart from portText so that "host:" is refused instead of quietly getting
    // port 22.
    if (hasPort && !parsePort(portText, url.port))
        return std::nullopt;
    const std::optional<QByteArray> path = normalPath(rest.mid(slash));
    if (!path)
        return std::nullopt;
    url.path = *path;
    return url;
}

QString sftpUrlText(const SftpUrl &url)
{
    QString text = kScheme + url.user + QLatin1Char('@');
    text += url.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host + QLatin1Char(']') : url.host;
    if (url.port != 22)
        text += QLatin1Char(':') + QString::number(url.port);
    return text + QString::fromUtf8(url.path);
}

} // namespace remote
