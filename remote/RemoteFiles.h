#pragma once
#include "platform/FileSystem.h"
#include "remote/SftpConnection.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace remote {

// One server as a pass (or a restore, a verify) reaches it: one connection shared by all its threads,
// made again once when it is cut (a server restarted, a link that dropped for a moment); cut a second
// time, or not made again, it is lost, and every call through it fails at once with fs::Failure::Cut.
// The folders it opens are fs::Dir handles of the remote half (platform/FileSystemRemote.h).
class ServerLink : public std::enable_shared_from_this<ServerLink>
{
public:
    // Connects to url's server by access (url.path is not looked at); nothing on failure, with *sentence
    // the user's sentence of why (unreachable, an unknown or changed host key, a key refused).
    static std::shared_ptr<ServerLink> connect(const SftpUrl &url, const SftpAccess &access, QString *sentence);

    // The folder at the absolute path on the server, a link at path followed; not open when no folder
    // is there (or the link is lost), with the failure left for fs::lastFailure.
    fs::Dir openFolder(const QByteArray &path);

    // The connection for a call now; null once the link is lost.
    std::shared_ptr<SftpConnection> connection() const;
    // After a call on broken failed as cut: the connection made again (once per link; another thread's
    // new one when it was first), or null when the link is lost. A connection whose calls waited about
    // its own bound of silence before the cut was cut by a server that stopped answering rather than
    // went away (frozen, or a network that drops everything): it is not made again, since a new one
    // would wait on that server as long, and the pass ends within that bound.
    std::shared_ptr<SftpConnection> reconnect(const std::shared_ptr<SftpConnection> &broken);

    // Around every call through the link: when calls began waiting on the server, and when it last
    // answered (answered: the call did not fail).
    void callBegins();
    void callEnds(bool answered);

    // Whether the link still serves calls: a connection found cut is made again first (once per link).
    // cutText says what the connection said of the last cut.
    bool stillUp();
    QString cutText() const;
    // Whether url names this link's server (user, host and port).
    bool serves(const SftpUrl &url) const;

    ServerLink(const SftpUrl &url, const SftpAccess &access, std::shared_ptr<SftpConnection> first);

private:
    const SftpUrl url;
    const SftpAccess access;
    mutable std::mutex lock;
    std::shared_ptr<SftpConnection> current;
    bool remade = false;
    bool lost = false;
    std::atomic<int> inFlight{0};
    // The steady clock's milliseconds when the server last answered, or when a call began with none
    // waiting: the start of any wait on the server.
    std::atomic<qint64> waitingSince{0};

    QString lastCut;
};

} // namespace remote
