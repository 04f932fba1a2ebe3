// The connection's failure sentences in both languages: the Chinese as the window has always shown
// it, the English the tool shows in an English locale, and the Chinese one a call gave back turned
// into English afterwards.
#include "remote/RemoteFailures.h"

#include <QtTest>

using namespace remote;

Q_DECLARE_METATYPE(remote::RemoteFailure)

class TestRemoteFailures : public QObject
{
    Q_OBJECT

    static SftpUrl nas()
    {
        SftpUrl url;
        url.user = QStringLiteral("me");
        url.host = QStringLiteral("nas");
        url.port = 2022;
        url.path = "/b";
        return url;
    }

private slots:
    // One of each shape: the detail in brackets, no detail, a fingerprint the sentence places itself,
    // and a failure without a sentence of its own.
    void sentences_data()
    {
        QTest::addColumn<RemoteFailure>("failure");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::newRow("unreachable") << RemoteFailure::Unreachable << "Connection refused"
                                     << "无法连接服务器：me@nas:2022（Connection refused）。请检查地址、端口和网络。"
                                     << "Cannot connect to the server: me@nas:2022 (Connection refused). Check the "
                                        "address, the port and the network.";
        QTest::newRow("cut, nothing said") << RemoteFailure::Cut << "" << "连接已断开：me@nas:2022。"
                                           << "The connection to the server was lost: me@nas:2022.";
        QTest::newRow("host key unknown") << RemoteFailure::HostKeyUnknown << "SHA256:abc"
                                          << "主机密钥未知：SHA256:abc。me@nas:2022 尚未被信任，请核对指纹后确认。"
                                          << "Unknown host key: SHA256:abc. me@nas:2022 is not trusted yet: check the "
                                             "fingerprint, then confirm it.";
        QTest::newRow("host key changed")
            << RemoteFailure::HostKeyChanged << "SHA256:abc"
            << "主机密钥已改变：me@nas:2022 现在出示的密钥（SHA256:abc）与 known_hosts 中记录的不同，可能有人冒充该服务器，连接已拒绝。"
            << "Host key changed: the key me@nas:2022 shows now (SHA256:abc) is not the one recorded in known_hosts; "
               "someone may be posing as the server, so the connection was refused.";
        QTest::newRow("other") << RemoteFailure::Other << "x" << "远程操作失败：me@nas:2022（x）。"
                               << "The remote operation failed: me@nas:2022 (x).";
    }

    void sentences()
    {
        QFETCH(RemoteFailure, failure);
        QFETCH(QString, detail);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QCOMPARE(failureSentence(failure, nas(), detail), chinese);
        QCOMPARE(failureSentence(failure, nas(), detail, Language::Chinese), chinese);
        QCOMPARE(failureSentence(failure, nas(), detail, Language::English), english);
        // What a call gave back in Chinese, in the language asked for.
        QCOMPARE(sentenceIn(chinese, Language::English), english);
        QCOMPARE(sentenceIn(chinese, Language::Chinese), chinese);
    }

    // Only the sentence made last on this thread is known: any other text stays as it is.
    void otherTextsStay()
    {
        const QString older = failureSentence(RemoteFailure::AuthFailed, nas(), QString());
        failureSentence(RemoteFailure::NotFound, nas(), QStringLiteral("/b"));
        QCOMPARE(sentenceIn(older, Language::English), older);
        const QString own = QStringLiteral("无法取得 me@nas:2022 的主机密钥。");
        QCOMPARE(sentenceIn(own, Language::English), own);
        QCOMPARE(failureSentence(RemoteFailure::None, nas(), QStringLiteral("x"), Language::English), QString());
    }
};

QTEST_GUILESS_MAIN(TestRemoteFailures)
#include "tst_remotefailures.moc"
