/*
 * Brings up one SSH session as far as a started SFTP channel. The order is connectSession, a look
 * by the caller at the host key's state, authenticate, then startSftp, which leaves the channel
 * ready for requests. Each step reports its failure through a Failed that the caller hands in. A
 * failing connectSession frees its own session; after it has succeeded the session is the
 * caller's, and the later steps leave it open when they fail, so the caller must call
 * closeSession.
 */
#include "remote/SshLink.h"

#include "remote/SftpWire.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace remote {

namespace {

constexpr long kConnectSeconds = 10;

QString libraryText(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

// Fills fingerprint and key type from the key the server showed in this handshake. Without a hash
// it returns false, since the caller would have no fingerprint to compare or show.
bool readServerKey(ssh_session session, HostKey &hostKey)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK)
        return false;
    unsigned char *hash = nullptr;
    size_t length = 0;
    const bool hashed = ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0;
    if (hashed) {
        char *fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        hostKey.fingerprint = QString::fromLatin1(fingerprint);
        ssh_string_free_char(fingerprint);
        ssh_clean_pubkey_hash(&hash);
    }
    hostKey.keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);
    return hashed;
}

// The passphrase prompt of libssh: never answered, only noted, so that a protected key is named as such.
int refusePassphrase(const char *, char *, size_t, int, int, void *userdata)
{
    *static_cast<bool *>(userdata) = true;
    return -1;
}

bool readExactly(ssh_channel channel, QByteArray &into, qsizetype size, ssh_session session, Failed &failed)
{
    char buffer[4096];
    while (into.size() < size) {
        // Never asks for more than is missing, so bytes of a following packet stay in the channel:
        // for 5000 bytes the first read asks for 4096, and later ones for no more than the rest.
        // The time limit holds for each read, not for the whole.
        const int n = ssh_channel_read_timeout(channel, buffer, uint32_t(qMin<qsizetype>(sizeof buffer, size - into.size())),
                                               0, int(kConnectSeconds * 1000));
        if (n <= 0) {
            failed = {RemoteFailure::Cut, n == 0 ? QStringLiteral("服务器没有回应 SFTP 的开始") : libraryText(session)};
            return false;
        }
        into.append(buffer, n);
    }
    return true;
}

} // namespace

QString knownHostsPath()
{
    return QDir::homePath() + QStringLiteral("/.ssh/known_hosts");
}

// Brackets keep an IPv6 host apart from the port: "user@[::1]:2222".
QString serverName(const SftpUrl &url)
{
    const QString host = url.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host + QLatin1Char(']') : url.host;
    return url.user + QLatin1Char('@') + host + (url.port == 22 ? QString() : QLatin1Char(':') + QString::number(url.port));
}

// A session comes back for Unknown and Changed keys too, with failed untouched: the caller must
// check hostKey.state before it authenticates. On nullptr the session is already freed.
ssh_session connectSession(const SftpUrl &url, HostKey &hostKey, Failed &failed)
{
    ssh_session session = ssh_new();
    if (!session) {
        failed = {RemoteFailure::Other, QStringLiteral("无法建立 SSH 会话")};
        return nullptr;
    }
    // The options are passed as untyped pointers, so these locals must live through the calls and
    // have the types libssh reads: unsigned int for the port, long for the timeout, int for the
    // switches.
    const QByteArray host = url.host.toUtf8();
    const QByteArray user = url.user.toUtf8();
    const QByteArray known = QFile::encodeName(knownHostsPath());
    const unsigned int port = unsigned(url.port);
    const long timeout = kConnectSeconds;
    const int verbosity = SSH_LOG_NOLOG;
    const int no = 0;
    // Nothing from the user's or the system's ssh configuration: the task's URL says it all, and the
    // one list of host keys is the user's (the system's list is not looked at).
    const bool set = ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no) == 0
        && ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) == 0
        && ssh_options_set(session, SSH_OPTIONS_HOST, host.constData()) == 0
        && ssh_options_set(session, SSH_OPTIONS_PORT, &port) == 0
        && ssh_options_set(session, SSH_OPTIONS_USER, user.constData()) == 0
        && ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout) == 0
        && ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, known.constData()) == 0
        && ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, known.constData()) == 0;
    if (!set) {
        // The error text belongs to the session and must be copied before ssh_free.
        failed = {RemoteFailure::Other, libraryText(session)};
        ssh_free(session);
        return nullptr;
    }
    if (ssh_connect(session) != SSH_OK) {
        failed = {RemoteFailure::Unreachable, libraryText(session)};
        ssh_free(session);
        return nullptr;
    }
    if (!readServerKey(session, hostKey)) {
        failed = {RemoteFailure::Other, libraryText(session)};
        closeSession(session);
        return nullptr;
    }
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        hostKey.state = HostKeyState::Known;
        break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: // listed with a key of another type: as good as changed
        hostKey.state = HostKeyState::Changed;
        break;
    // A missing known_hosts file counts like a host that is not listed, so a first connection can
    // still be offered to the user.
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        hostKey.state = HostKeyState::Unknown;
        break;
    // With an unreadable list neither Known nor Unknown can be claimed, so the connection fails.
    case SSH_KNOWN_HOSTS_ERROR:
        failed = {RemoteFailure::Other, QStringLiteral("known_hosts 无法读取：%1").arg(libraryText(session))};
        closeSession(session);
        return nullptr;
    }
    return session;
}

void closeSession(ssh_session session)
{
    ssh_disconnect(session);
    ssh_free(session);
}

// An empty identityFile means the agent, otherwise only the named file is tried; neither falls
// back to the other.
bool authenticate(ssh_session session, const SftpAccess &access, Failed &failed)
{
    if (access.identityFile.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")) {
            failed = {RemoteFailure::AuthFailed, QStringLiteral("没有运行中的 SSH 代理（SSH_AUTH_SOCK 未设置），也没有选择密钥文件")};
            return false;
        }
        // The null user name makes libssh take the one set in connectSession.
        if (ssh_userauth_agent(session, nullptr) != SSH_AUTH_SUCCESS) {
            failed = {RemoteFailure::AuthFailed, QStringLiteral("SSH 代理中没有服务器接受的密钥")};
            return false;
        }
        return true;
    }
    bool askedForPassphrase = false;
    ssh_key key = nullptr;
    const QByteArray file = QFile::encodeName(access.identityFile);
    // No passphrase is given, so libssh calls refusePassphrase for a protected key; the flag it
    // sets picks between the two messages.
    if (ssh_pki_import_privkey_file(file.constData(), nullptr, refusePassphrase, &askedForPassphrase, &key) != SSH_OK) {
        failed = {RemoteFailure::AuthFailed,
                  askedForPassphrase
                      ? QStringLiteral("密钥文件 %1 有密码保护；本软件不保存密码，请把它加入 SSH 代理（ssh-add）后改用代理")
                            .arg(access.identityFile)
                      : QStringLiteral("密钥文件 %1 无法读取或不是私钥").arg(access.identityFile)};
        return false;
    }
    const int rc = ssh_userauth_publickey(session, nullptr, key);
    ssh_key_free(key);
    // A partial success, where the server wants a further method after the key, counts as a
    // refusal too.
    if (rc != SSH_AUTH_SUCCESS) {
        failed = {RemoteFailure::AuthFailed, QStringLiteral("服务器不接受密钥文件 %1").arg(access.identityFile)};
        return false;
    }
    return true;
}

// Opens the "sftp" subsystem and exchanges Init and Version, which carry no request id. On failure
// the channel is freed here.
ssh_channel startSftp(ssh_session session, QSet<QByteArray> &extensions, Failed &failed)
{
    ssh_channel channel = ssh_channel_new(session);
    if (!channel || ssh_channel_open_session(channel) != SSH_OK
        || ssh_channel_request_subsystem(channel, "sftp") != SSH_OK) {
        failed = {RemoteFailure::Other, QStringLiteral("服务器没有提供 SFTP：%1").arg(libraryText(session))};
        if (channel)
            ssh_channel_free(channel);
        return nullptr;
    }
    wire::Writer init;
    init.u32(3);
    const QByteArray hello = wire::packet(wire::Init, init.bytes());
    if (ssh_channel_write(channel, hello.constData(), uint32_t(hello.size())) != int(hello.size())) {
        failed = {RemoteFailure::Cut, libraryText(session)};
        ssh_channel_free(channel);
        return nullptr;
    }
    QByteArray head;
    if (!readExactly(channel, head, 4, session, failed)) {
        ssh_channel_free(channel);
        return nullptr;
    }
    wire::Reader lengthReader(head);
    const quint32 length = lengthReader.u32();
    QByteArray body;
    // 5 bytes are the least a Version answer can have, one for the type and four for the number;
    // the upper bound is checked before the body is read, so a wild length costs no memory. failed
    // must come in as None: that is how a bad length, which has set nothing yet, is told from a
    // failed read.
    if (length < 5 || length > wire::kMaxPacket || !readExactly(channel, body, length, session, failed)) {
        if (failed.failure == RemoteFailure::None)
            failed = {RemoteFailure::Other, QStringLiteral("服务器的 SFTP 回应无法识别")};
        ssh_channel_free(channel);
        return nullptr;
    }
    wire::Reader version(body);
    if (version.u8() != wire::Version || version.u32() < 3) {
        failed = {RemoteFailure::Other, QStringLiteral("服务器的 SFTP 版本过旧")};
        ssh_channel_free(channel);
        return nullptr;
    }
    // The rest of the body is pairs of name and data, with no count: running past the end is the
    // normal way out. ok() is asked after both strings, so a name without its data is dropped.
    // Only names are kept.
    for (;;) {
        const QByteArray name = version.string();
        version.string();
        if (!version.ok())
            break;
        extensions.insert(name);
    }
    return channel;
}

} // namespace remote
