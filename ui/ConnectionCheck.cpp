/*
 * Carries one check at a time from start() to the finished signal. start() keeps the target and
 * the access, runAway() sends the probe to another thread, and probed() takes the result on the
 * owner's thread. There it either asks about an unknown host key and probes once more, or tells
 * the outcome. Both ways out pass through end(), which gives the button back.
 */
#include "ui/ConnectionCheck.h"

#include "ui/Message.h"

#include <QMessageBox>
#include <QPushButton>

static const QString kTitle = QStringLiteral("温馨提示");

ConnectionCheck::ConnectionCheck(QPushButton *button) : QObject(button), button(button)
{
}

void ConnectionCheck::start(const remote::SftpUrl &target, const remote::SftpAccess &by, bool tellUsable)
{
    if (busy)
        return;
    busy = true;
    url = target;
    access = by;
    tellSuccess = tellUsable;
    keyTrustedNow = false;
    buttonText = button->text();
    button->setText(QStringLiteral("测试中…"));
    button->setEnabled(false);
    runAway([target, by]() { return remote::probe(target, by); });
}

// A dead server holds a probe for its whole time-out: neither the dialog nor its closing waits for it.
void ConnectionCheck::runAway(std::function<remote::ProbeResult()> probing)
{
    work.start<remote::ProbeResult>([probing](const std::atomic<bool> &) { return probing(); },
                                    [this](const remote::ProbeResult &result) { probed(result); });
}

void ConnectionCheck::probed(const remote::ProbeResult &result)
{
    // The question comes at most once in a check: if the key is still unknown after a yes,
    // keyTrustedNow sends the result on to the problem message.
    if (result.failure == remote::RemoteFailure::HostKeyUnknown && !keyTrustedNow) {
        const QString question
            = QStringLiteral("首次连接到 %1，无法确认这台服务器的身份。\n密钥类型：%2\n指纹：%3\n"
                             "请向服务器的管理员核对指纹。指纹无误，信任这台服务器吗？")
                  .arg(hostText(url), result.hostKey.keyType, result.hostKey.fingerprint);
        if (showMessage(kTitle, question, QStringLiteral("question")) != QMessageBox::Yes) {
            end(false);
            return;
        }
        keyTrustedNow = true;
        // Copies for the thread, which may outlive this object and so must not read its members.
        const remote::SftpUrl target = url;
        const remote::SftpAccess by = access;
        const QString fingerprint = result.hostKey.fingerprint;
        runAway([target, by, fingerprint]() {
            QString why;
            if (remote::acceptHostKey(target, fingerprint, &why))
                return remote::probe(target, by);
            remote::ProbeResult refused;
            // A key that could not be accepted is returned as a failed probe, so that its reason
            // is told like other problems.
            refused.failure = remote::RemoteFailure::HostKeyUnknown;
            refused.sentence = why;
            return refused;
        });
        return;
    }
    const QString problem = problemText(url, result);
    if (!problem.isEmpty())
        showMessage(kTitle, problem, QStringLiteral("fail"));
    else if (tellSuccess)
        showMessage(kTitle, QStringLiteral("连接成功，远程文件夹可以使用：") + remote::sftpUrlText(url),
                    QStringLiteral("success"));
    end(problem.isEmpty());
}

void ConnectionCheck::end(bool usable)
{
    // busy is cleared before the signal, so a slot of finished can start the next check.
    busy = false;
    button->setText(buttonText);
    button->setEnabled(true);
    emit finished(usable);
}

QString ConnectionCheck::hostText(const remote::SftpUrl &url)
{
    // The brackets keep the address apart from the port: ::1 with port 22 gives [::1]:22.
    const QString host = url.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host + QLatin1Char(']') : url.host;
    return host + QLatin1Char(':') + QString::number(url.port);
}

QString ConnectionCheck::problemText(const remote::SftpUrl &url, const remote::ProbeResult &result)
{
    if (result.failure == remote::RemoteFailure::None && result.folderExists)
        return QString();
    // The probe's sentence names the server and the cause in full.
    return result.sentence.isEmpty() ? QStringLiteral("无法使用远程文件夹：") + remote::sftpUrlText(url) : result.sentence;
}
