/*
 * Checks a server and its folder, and records a host key once its fingerprint is confirmed. probe
 * connects, looks at the folder and returns the outcome with a sentence for the user.
 * acceptHostKey takes the confirmed fingerprint, connects anew and appends to known_hosts only
 * when the server still shows that key and no other is listed for it.
 */
#include "remote/SftpConnection.h"

#include "remote/RemoteFailures.h"
#include "remote/SftpClient.h"
#include "remote/SshLink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace remote {

ProbeResult probe(const SftpUrl &url, const SftpAccess &access)
{
    ProbeResult result;
    QString sentence;
    // One lane is all a look at one folder needs.
    const std::shared_ptr<SftpConnection> connection = SftpClient::open(url, access, &result.hostKey, &sentence, 1);
    if (!connection) {
        // The failure is kept per thread, so it is read before another remote call can replace it.
        result.failure = SftpConnection::failure();
        result.sentence = sentence;
        return result;
    }
    RemoteStatus status;
    // true follows a link, so a link to a folder counts as a folder.
    const bool found = connection->stat(url.path, true, status);
    result.folderExists = found && status.type == RemoteStatus::Type::Dir;
    if (!result.folderExists) {
        // Something that is not a folder standing there is as good as no folder.
        result.failure = found ? RemoteFailure::NotFound : SftpConnection::failure();
        result.sentence = failureSentence(result.failure, url, QString::fromUtf8(url.path));
    }
    return result;
}

bool acceptHostKey(const SftpUrl &url, const QString &fingerprint, QString *sentence)
{
    const auto refuse = [&](const QString &text) {
        if (sentence)
            *sentence = text;
        return false;
    };
    Failed failed;
    HostKey found;
    // The session is owned here from now on: each way out below has to close it.
    const ssh_session session = connectSession(url, found, failed);
    if (!session)
        return refuse(failureSentence(failed.failure, url, failed.text));
    // Compared before the state is looked at, so even a listed key is refused when it is not the
    // confirmed one.
    if (found.fingerprint != fingerprint) {
        closeSession(session);
        return refuse(QStringLiteral("主机密钥已改变：%1 现在出示的密钥（%2）不是确认过的（%3），没有加入 known_hosts。")
                          .arg(serverName(url), found.fingerprint, fingerprint));
    }
    // Nothing is written for a listed key, so accepting twice adds no second line.
    if (found.state == HostKeyState::Known) {
        closeSession(session);
        return true;
    }
    if (found.state == HostKeyState::Changed) {
        // Another key is listed for this server: trusting a second one takes the user's own edit.
        closeSession(session);
        return refuse(failureSentence(RemoteFailure::HostKeyChanged, url, found.fingerprint));
    }
    char *entry = nullptr;
    const bool exported = ssh_session_export_known_hosts_entry(session, &entry) == SSH_OK;
    // Copied before the entry is freed, with exactly one line end.
    const QByteArray line = exported ? QByteArray(entry).trimmed() + '\n' : QByteArray();
    ssh_string_free_char(entry);
    closeSession(session);
    if (!exported)
        return refuse(QStringLiteral("无法取得 %1 的主机密钥。").arg(serverName(url)));

    const QString path = knownHostsPath();
    const QString folder = QFileInfo(path).path();
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Makes one level only: the folder's parent must exist.
    if (!QFileInfo::exists(folder) && !QDir().mkdir(folder, ownerOnly | QFileDevice::ExeOwner))
        return refuse(QStringLiteral("无法创建文件夹 %1。").arg(folder));
    QFile file(path);
    // Append puts the write at the end wherever the seek and read below leave the position.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append, ownerOnly))
        return refuse(QStringLiteral("无法写入 %1：%2。").arg(path, file.errorString()));
    // A last line without its line end would run into ours.
    const bool needsBreak = file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n";
    const QByteArray text = needsBreak ? '\n' + line : line;
    // write() may only fill the buffer; a full disk can show first in flush().
    if (file.write(text) != text.size() || !file.flush())
        return refuse(QStringLiteral("无法写入 %1：%2。").arg(path, file.errorString()));
    return true;
}

} // namespace remote
