#pragma once
#include "remote/SftpConnection.h"
#include "ui/DetachedWork.h"

#include <QObject>
#include <QString>

#include <functional>

class QPushButton;

// 测试连接 of a copy folder on another machine: remote::probe on a thread of its own, so that the
// window stays responsive however slow or silent the server is; an unknown host key is shown to the
// user (its type and SHA-256 fingerprint) and trusted (remote::acceptHostKey) only after a yes, and
// the outcome is told in a message. While a check runs its button reads "测试中…" and is disabled.
// A check still running when its owner goes is left to end by itself, and its outcome is dropped.
class ConnectionCheck : public QObject
{
    Q_OBJECT

public:
    // button: the 测试连接 button, which shows that a check runs (its owner starts the checks).
    explicit ConnectionCheck(QPushButton *button);

    // Starts a check of url by access, ignored while one runs. tellSuccess: a usable folder is told
    // too ("连接成功…"); otherwise only what keeps it from use is.
    void start(const remote::SftpUrl &url, const remote::SftpAccess &access, bool tellSuccess);

signals:
    // The check has ended: usable when the server was reached, its host key known (or trusted now),
    // the key taken and the folder found.
    void finished(bool usable);

private:
    // Runs probing on a thread of its own; its result comes back to probed() unless this check has gone.
    void runAway(std::function<remote::ProbeResult()> probing);
    void probed(const remote::ProbeResult &result);
    void end(bool usable);
    // The sentence of what keeps the folder a probe of url found from use; empty when it can be used.
    static QString problemText(const remote::SftpUrl &url, const remote::ProbeResult &result);
    // "host:port" (an IPv6 address in brackets).
    static QString hostText(const remote::SftpUrl &url);

    QPushButton *button;
    QString buttonText;
    bool busy = false;
    bool tellSuccess = false;
    bool keyTrustedNow = false;
    remote::SftpUrl url;
    remote::SftpAccess access;
    DetachedWork work{this};
};
