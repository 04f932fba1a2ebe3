#include "remote/RemoteFailures.h"

#include "remote/SshLink.h"

namespace remote {

namespace {

thread_local Failed lastFailure;

} // namespace

bool noteFailure(const Failed &failed)
{
    lastFailure = failed;
    return false;
}

RemoteFailure SftpConnection::failure()
{
    return lastFailure.failure;
}

QString SftpConnection::failureText()
{
    return lastFailure.text;
}

QString failureSentence(RemoteFailure failure, const SftpUrl &url, const QString &detail)
{
    const QString where = serverName(url);
    const QString tail = detail.isEmpty() ? QString() : QStringLiteral("（%1）").arg(detail);
    switch (failure) {
    case RemoteFailure::None:
        return QString();
    case RemoteFailure::Unreachable:
        return QStringLiteral("无法连接服务器：%1%2。请检查地址、端口和网络。").arg(where, tail);
    case RemoteFailure::HostKeyUnknown:
        return QStringLiteral("主机密钥未知：%1。%2 尚未被信任，请核对指纹后确认。").arg(detail, where);
    case RemoteFailure::HostKeyChanged:
        return QStringLiteral("主机密钥已改变：%1 现在出示的密钥（%2）与 known_hosts 中记录的不同，可能有人冒充该服务器，连接已拒绝。")
            .arg(where, detail);
    case RemoteFailure::AuthFailed:
        return QStringLiteral("密钥认证失败：%1%2。").arg(where, tail);
    case RemoteFailure::NotFound:
        return QStringLiteral("远程文件夹不存在：%1%2。").arg(where, tail);
    case RemoteFailure::Permission:
        return QStringLiteral("服务器拒绝访问：%1%2。").arg(where, tail);
    case RemoteFailure::NoSpace:
        return QStringLiteral("服务器磁盘空间不足：%1%2。").arg(where, tail);
    case RemoteFailure::Cut:
        return QStringLiteral("连接已断开：%1%2。").arg(where, tail);
    case RemoteFailure::Unsupported:
        return QStringLiteral("服务器不支持所需的功能：%1%2。").arg(where, tail);
    case RemoteFailure::Other:
        break;
    }
    return QStringLiteral("远程操作失败：%1%2。").arg(where, tail);
}

} // namespace remote
