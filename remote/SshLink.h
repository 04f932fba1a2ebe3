#pragma once
#include "remote/RemoteFailures.h"
#include "remote/SftpConnection.h"

#include <QByteArray>
#include <QSet>

#include <libssh/libssh.h>

namespace remote {

// $HOME/.ssh/known_hosts: the one list of host keys that connections check and acceptHostKey adds to.
QString knownHostsPath();

// "user@host:port", as sentences name a server.
QString serverName(const SftpUrl &url);

// An SSH session to url's host and port, connected within 10 seconds and its host key read and looked
// up (in *hostKey); the key is not judged here. Nothing on failure (Unreachable, Other).
ssh_session connectSession(const SftpUrl &url, HostKey &hostKey, Failed &failed);

// Ends and frees a session that connectSession made.
void closeSession(ssh_session session);

// Authenticates session by access: the agent when no key file is given, else the key file (a key
// with a passphrase is refused, never asked for). Never by password, never by other keys.
bool authenticate(ssh_session session, const SftpAccess &access, Failed &failed);

// The "sftp" subsystem on a new channel of session, version 3 agreed; the extensions the server
// named. Nothing on failure.
ssh_channel startSftp(ssh_session session, QSet<QByteArray> &extensions, Failed &failed);

} // namespace remote
