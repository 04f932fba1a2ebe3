/*
 * Remembers the calling thread's last remote failure and words failures in Chinese or English. A
 * failing call leaves its failure through noteFailure, and the two SftpConnection readers give it
 * back. failureSentence makes the text, and its Chinese form also keeps the ingredients, from
 * which sentenceIn can make the other language later. Both memories belong to one thread and hold
 * one item, so they must be read there before the next one replaces it.
 */
#include "remote/RemoteFailures.h"

#include "remote/SshLink.h"

#include <iterator>

namespace remote {

namespace {

// Written by noteFailure alone and not reset on success: it means something only right after a
// call that failed.
thread_local Failed lastFailure;

// The sentences of the failures, Chinese then English: %1 names the server, %2 is the detail, in
// brackets after the server unless bareDetail (a fingerprint, which the sentence places itself).
struct Sentence {
    RemoteFailure failure;
    const char *chinese;
    const char *english;
    bool bareDetail;
};

// Other must stay last, as sentenceOf falls back to the last row. Each text needs both %1 and %2,
// which are filled together.
const Sentence kSentences[] = {
    {RemoteFailure::Unreachable, "无法连接服务器：%1%2。请检查地址、端口和网络。",
     "Cannot connect to the server: %1%2. Check the address, the port and the network.", false},
    {RemoteFailure::HostKeyUnknown, "主机密钥未知：%2。%1 尚未被信任，请核对指纹后确认。",
     "Unknown host key: %2. %1 is not trusted yet: check the fingerprint, then confirm it.", true},
    {RemoteFailure::HostKeyChanged,
     "主机密钥已改变：%1 现在出示的密钥（%2）与 known_hosts 中记录的不同，可能有人冒充该服务器，连接已拒绝。",
     "Host key changed: the key %1 shows now (%2) is not the one recorded in known_hosts; someone may be posing "
     "as the server, so the connection was refused.",
     true},
    {RemoteFailure::AuthFailed, "密钥认证失败：%1%2。", "Key authentication failed: %1%2.", false},
    {RemoteFailure::NotFound, "远程文件夹不存在：%1%2。", "The remote folder does not exist: %1%2.", false},
    {RemoteFailure::Permission, "服务器拒绝访问：%1%2。", "The server refused access: %1%2.", false},
    {RemoteFailure::NoSpace, "服务器磁盘空间不足：%1%2。", "The server's disk is full: %1%2.", false},
    {RemoteFailure::Cut, "连接已断开：%1%2。", "The connection to the server was lost: %1%2.", false},
    {RemoteFailure::Unsupported, "服务器不支持所需的功能：%1%2。", "The server lacks a feature this needs: %1%2.",
     false},
    {RemoteFailure::Other, "远程操作失败：%1%2。", "The remote operation failed: %1%2.", false},
};

// The sentence of failure; Other's for a failure without one of its own.
const Sentence &sentenceOf(RemoteFailure failure)
{
    for (const Sentence &s : kSentences) {
        if (s.failure == failure)
            return s;
    }
    return kSentences[std::size(kSentences) - 1];
}

// The last Chinese sentence made on this thread and what it was made of, for sentenceIn.
struct MadeSentence {
    QString chinese;
    RemoteFailure failure = RemoteFailure::None;
    SftpUrl url;
    QString detail;
};
thread_local MadeSentence lastSentence;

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
    const QString sentence = failureSentence(failure, url, detail, Language::Chinese);
    // For None this stores an empty sentence, which sentenceIn returns before comparing.
    lastSentence = {sentence, failure, url, detail};
    return sentence;
}

QString failureSentence(RemoteFailure failure, const SftpUrl &url, const QString &detail, Language language)
{
    if (failure == RemoteFailure::None)
        return QString();
    const Sentence &s = sentenceOf(failure);
    const bool chinese = language == Language::Chinese;
    // An empty detail leaves no empty brackets; "timeout" becomes " (timeout)" in English,
    // directly after the server's name.
    const QString tail = detail.isEmpty() ? QString()
                                          : (chinese ? QStringLiteral("（%1）") : QStringLiteral(" (%1)")).arg(detail);
    // Both places are filled in one arg call, so a "%2" inside the server's name stays plain text.
    return QString::fromUtf8(chinese ? s.chinese : s.english).arg(serverName(url), s.bareDetail ? detail : tail);
}

QString sentenceIn(const QString &sentence, Language language)
{
    // The whole text must match: a sentence with anything added, or one older than the last, comes
    // back unchanged.
    if (sentence.isEmpty() || sentence != lastSentence.chinese)
        return sentence;
    // This overload leaves lastSentence alone, so the same sentence can be asked for again.
    return failureSentence(lastSentence.failure, lastSentence.url, lastSentence.detail, language);
}

} // namespace remote
