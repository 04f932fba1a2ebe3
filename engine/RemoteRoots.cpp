/*
 * Opens folders on an sftp server over one shared link and reports when that link is lost. The
 * mutex covers making and copying the shared pointer; folder opening and the liveness check run
 * outside it, on the caller's own reference.
 */
#include "engine/RemoteRoots.h"

#include "engine/Roots.h"
#include "remote/RemoteFiles.h"
#include "remote/SftpUrl.h"

RemoteRoots::RemoteRoots(const TaskSetting::Remote &setting) : setting(setting) {}

RemoteRoots::~RemoteRoots() = default;

fs::Dir RemoteRoots::open(const QString &text, QString *why)
{
    const std::optional<remote::SftpUrl> url = remote::parseSftpUrl(text);
    if (why)
        why->clear();
    if (!url) {
        if (why)
            *why = QStringLiteral("不是有效的 sftp 地址");
        return fs::Dir();
    }
    std::shared_ptr<remote::ServerLink> on;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Connecting under the lock makes other threads wait for this attempt and share its
        // result.
        if (!link && refused.isEmpty()) {
            remote::SftpAccess access;
            access.identityFile = setting.identity;
            QString sentence;
            link = remote::ServerLink::connect(*url, access, &sentence);
            // Never left empty: an empty refused means no attempt has failed yet, so the next call
            // would connect again.
            if (!link)
                refused = sentence.isEmpty() ? QStringLiteral("无法连接") : sentence;
        }
        if (!link) {
            if (why)
                *why = refused;
            return fs::Dir();
        }
        on = link;
    }
    if (!on->serves(*url)) {
        if (why)
            *why = QStringLiteral("副本文件夹与版本目录须在同一台服务器上");
        return fs::Dir();
    }
    return on->openFolder(url->path);
}

bool RemoteRoots::lost(QString *why)
{
    std::shared_ptr<remote::ServerLink> on;
    {
        std::lock_guard<std::mutex> hold(lock);
        on = link;
    }
    // A link that was never made, or was refused, does not count as lost.
    if (!on || on->stillUp())
        return false;
    if (why)
        *why = on->cutText();
    return true;
}

bool isUsableCopyRoot(const QString &text)
{
    // A remote text is judged by its form alone, without connecting.
    return remote::isRemotePath(text) ? remote::parseSftpUrl(text).has_value() : isUsableRoot(text);
}
