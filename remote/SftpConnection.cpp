#include "remote/SftpConnection.h"

#include "remote/SftpClient.h"
#include "remote/SshLink.h"

#include <future>

namespace remote {

namespace {

// The lanes of a connection for passes: enough that neither one session's encryption nor one server
// process bounds a first pass over loopback or a fast network.
constexpr int kLanes = 4;

std::shared_ptr<SftpConnection> refuse(const SftpUrl &url, const Failed &failed, QString *sentence)
{
    noteFailure(failed);
    if (sentence)
        *sentence = failureSentence(failed.failure, url, failed.text);
    return nullptr;
}

// A further lane to the server the first one reached: its host key checked again (it must be the one
// the first lane found known), authenticated the same way. Nothing when any step fails.
std::unique_ptr<SftpChannel> extraLane(const SftpUrl &url, const SftpAccess &access, const QString &fingerprint)
{
    Failed failed;
    HostKey found;
    const ssh_session session = connectSession(url, found, failed);
    if (!session)
        return nullptr;
    QSet<QByteArray> extensions;
    ssh_channel channel = nullptr;
    if (found.state != HostKeyState::Known || found.fingerprint != fingerprint || !authenticate(session, access, failed)
        || !(channel = startSftp(session, extensions, failed))) {
        closeSession(session);
        return nullptr;
    }
    return std::make_unique<SftpChannel>(session, channel);
}

} // namespace

std::shared_ptr<SftpConnection> SftpClient::open(const SftpUrl &url, const SftpAccess &access, HostKey *hostKey,
                                                 QString *sentence, int laneCount)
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
    std::vector<std::unique_ptr<SftpChannel>> lanes;
    lanes.push_back(std::make_unique<SftpChannel>(session, channel));
    // The others are made at once; a server that takes fewer sessions leaves fewer lanes.
    std::vector<std::future<std::unique_ptr<SftpChannel>>> more;
    for (int i = 1; i < laneCount; ++i)
        more.push_back(std::async(std::launch::async, extraLane, url, access, found.fingerprint));
    for (auto &lane : more)
        if (std::unique_ptr<SftpChannel> made = lane.get())
            lanes.push_back(std::move(made));
    return std::make_shared<SftpClient>(std::move(lanes), std::move(extensions));
}

std::shared_ptr<SftpConnection> SftpConnection::open(const SftpUrl &url, const SftpAccess &access, HostKey *hostKey,
                                                     QString *sentence)
{
    return SftpClient::open(url, access, hostKey, sentence, kLanes);
}

} // namespace remote
