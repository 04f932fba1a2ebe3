#include "remote/SftpConnection.h"

#include "remote/SftpClient.h"
#include "remote/SshLink.h"

namespace remote {

namespace {

std::shared_ptr<SftpConnection> refuse(const SftpUrl &url, const Failed &failed, QString *sentence)
{
    noteFailure(failed);
    if (sentence)
        *sentence = failureSentence(failed.failure, serverName(url), failed.text);
    return nullptr;
}

} // namespace

std::shared_ptr<SftpConnection> SftpConnection::open(const SftpUrl &url, const SftpAccess &access, HostKey *hostKey,
                                                     QString *sentence)
{
    Failed failed;
    HostKey found;
    const ssh_session session = connectSession(url, found, failed);
    if (hostKey)
        *hostKey = found;
    if (!session)
        return refuse(url, failed, sentence);
    if (found.state != HostKeyState::Known) {
        closeSession(session);
        const RemoteFailure why =
            found.state == HostKeyState::Unknown ? RemoteFailure::HostKeyUnknown : RemoteFailure::HostKeyChanged;
        return refuse(url, {why, found.fingerprint}, sentence);
    }
    QSet<QByteArray> extensions;
    ssh_channel channel = nullptr;
    if (!authenticate(session, access, failed) || !(channel = startSftp(session, extensions, failed))) {
        closeSession(session);
        return refuse(url, failed, sentence);
    }
    return std::make_shared<SftpClient>(session, channel, std::move(extensions));
}

} // namespace remote
