// The fields of a copy folder on another machine and their 测试连接, driven as a user does: the address
// they make, what they refuse, and a server that never answers, which leaves the window responsive.
#include "RemoteCopyServer.h"
#include "support/TestSupport.h"
#include "ModalScript.h"

#include "ui/RemoteFolderFields.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// The fields in a dialog of their own, as the new-task dialog holds them.
struct Form {
    QDialog dialog;
    RemoteFolderFields *fields;
    Form() : fields(new RemoteFolderFields(&dialog)) { (new QVBoxLayout(&dialog))->addWidget(fields); }

    template <class T> T *child(const char *name)
    {
        T *w = dialog.findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("missing widget %s", name);
        return w;
    }
    QPushButton *testButton() { return child<QPushButton>("remoteTestBtn"); }
    void fill(const remote::SftpUrl &url, const QString &key)
    {
        fill(url.host, url.port, url.user, QString::fromUtf8(url.path), key);
    }
    void fill(const QString &host, int port, const QString &user, const QString &path, const QString &key = QString())
    {
        child<QLineEdit>("remoteHostLine")->setText(host);
        child<QSpinBox>("remotePortSpin")->setValue(port);
        child<QLineEdit>("remoteUserLine")->setText(user);
        child<QLineEdit>("remotePathLine")->setText(path);
        child<QLineEdit>("remoteKeyLine")->setText(key);
    }
};

} // namespace

class TestRemoteFolder : public QObject
{
    Q_OBJECT

    // The tests' home: known_hosts and the key picker's ~/.ssh live here, never in a real home.
    QTemporaryDir home;

    QString knownHosts() const { return home.filePath(QStringLiteral(".ssh/known_hosts")); }

    // The messages of one 测试连接 of form, once its button is back; the question of an unknown host key
    // is answered with answer.
    static QStringList testOnce(Form &form, const QString &answer = QStringLiteral("否"))
    {
        ModalScript script;
        script.questionAnswer = answer;
        form.testButton()->click();
        if (!QTest::qWaitFor([&form]() { return form.testButton()->isEnabled(); }, 60000))
            return {QStringLiteral("the test did not end")};
        return script.messages;
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toUtf8());
    }

    void init() { QFile::remove(knownHosts()); }

    void startsOnPort22WithTheAgent()
    {
        Form form;
        QCOMPARE(form.child<QSpinBox>("remotePortSpin")->value(), 22);
        QCOMPARE(form.fields->identity(), QString());
        QCOMPARE(form.testButton()->text(), QStringLiteral("测试连接"));
        // Never a field that takes a password.
        for (QLineEdit *line : form.dialog.findChildren<QLineEdit *>())
            QVERIFY2(line->echoMode() == QLineEdit::Normal, qPrintable(line->objectName()));
    }

    void address_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("address"); // the URL made, or empty when refused
        QTest::addColumn<QString>("why");     // the sentence of a refusal

        const QString none;
        const QString chars = QStringLiteral("远程主机、用户名或路径中含有不能使用的字符");
        const QString absolute = QStringLiteral("远程路径须是以 / 开头的完整路径");
        const QString dots = QStringLiteral("远程路径不能含有 . 或 .. 目录");
        QTest::newRow("plain") << "backup.example.com" << 22 << "me" << "/srv/backup"
                               << "sftp://me@backup.example.com/srv/backup" << none;
        QTest::newRow("own port") << "backup.example.com" << 2222 << "me" << "/srv/backup"
                                  << "sftp://me@backup.example.com:2222/srv/backup" << none;
        QTest::newRow("spaces around host and user") << " nas " << 22 << " me " << "/srv"
                                                     << "sftp://me@nas/srv" << none;
        QTest::newRow("trailing slashes") << "nas" << 22 << "me" << "/srv/backup//" << "sftp://me@nas/srv/backup"
                                          << none;
        QTest::newRow("server root") << "nas" << 22 << "me" << "/" << "sftp://me@nas/" << none;
        QTest::newRow("names in Chinese") << "nas" << 22 << "me" << "/备份/照片 2026" << "sftp://me@nas/备份/照片 2026"
                                          << none;
        QTest::newRow("IPv4") << "127.0.0.1" << 2022 << "me" << "/b" << "sftp://me@127.0.0.1:2022/b" << none;
        QTest::newRow("IPv6") << "::1" << 22 << "me" << "/b" << "sftp://me@[::1]/b" << none;
        QTest::newRow("IPv6 in brackets") << "[::1]" << 2022 << "me" << "/b" << "sftp://me@[::1]:2022/b" << none;

        QTest::newRow("no host") << "" << 22 << "me" << "/b" << none << QStringLiteral("请填写远程主机");
        QTest::newRow("blank host") << "  " << 22 << "me" << "/b" << none << QStringLiteral("请填写远程主机");
        QTest::newRow("no user") << "nas" << 22 << "" << "/b" << none << QStringLiteral("请填写登录远程主机的用户名");
        QTest::newRow("no path") << "nas" << 22 << "me" << "" << none << absolute;
        QTest::newRow("relative path") << "nas" << 22 << "me" << "srv/backup" << none << absolute;
        QTest::newRow("path up") << "nas" << 22 << "me" << "/srv/../etc" << none << dots;
        QTest::newRow("path here") << "nas" << 22 << "me" << "/srv/./b" << none << dots;
        QTest::newRow("path ends up") << "nas" << 22 << "me" << "/srv/.." << none << dots;
        QTest::newRow("folder in the host") << "nas/srv" << 22 << "me" << "/b" << none << chars;
        // A user with ":" would read as a password in the address; one with "@" as a host.
        QTest::newRow("colon in the user") << "nas" << 22 << "me:secret" << "/b" << none << chars;
        QTest::newRow("at in the user") << "nas" << 22 << "me@nas" << "/b" << none << chars;
        QTest::newRow("control character in the path") << "nas" << 22 << "me" << "/b\tc" << none << chars;
        QTest::newRow("line break in the user") << "nas" << 22 << "m\ne" << "/b" << none << chars;
    }
    void address()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, path);
        QFETCH(QString, address);
        QFETCH(QString, why);
        Form form;
        form.fill(host, port, user, path);
        QString said;
        const std::optional<remote::SftpUrl> url = form.fields->url(&said);
        if (address.isEmpty()) {
            QVERIFY(!url);
            QCOMPARE(said, why);
            // 测试连接 says the same and tries nothing.
            ModalScript script;
            form.testButton()->click();
            QCOMPARE(script.take(), why);
            QCOMPARE(form.testButton()->text(), QStringLiteral("测试连接"));
            QVERIFY(form.testButton()->isEnabled());
        } else {
            QVERIFY2(url, qPrintable(said));
            QCOMPARE(remote::sftpUrlText(*url), address);
            QCOMPARE(remote::parseSftpUrl(address), url);
        }
    }

    // The key picker opens in ~/.ssh, the file chosen is the key file; a cancelled pick keeps it.
    void keyFilePicker()
    {
        const QString key = writeFile(home.filePath(QStringLiteral(".ssh/id_backup")), "not read");
        Form form;
        ModalScript script;
        script.pick(key);
        form.child<QPushButton>("remoteKeyBtn")->click();
        QCOMPARE(form.fields->identity(), key);
        script.pick(QStringList());
        form.child<QPushButton>("remoteKeyBtn")->click();
        QCOMPARE(form.fields->identity(), key);
        QCOMPARE(script.chooserFolders, (QStringList{home.filePath(QStringLiteral(".ssh")),
                                                     home.filePath(QStringLiteral(".ssh"))}));
    }

    // An unknown host key is shown with its type and fingerprint: a no leaves known_hosts as it was,
    // a yes adds the key and the same test goes on to connect; the next test connects at once.
    void unknownHostKeyTrustedOnlyAfterYes()
    {
        START_SERVER_WITH_COPY_FOLDER(server);
        Form form;
        form.fill(server.url(QStringLiteral("copy")), server.identityFile());

        const QStringList refused = testOnce(form, QStringLiteral("否"));
        QCOMPARE(refused.size(), 1);
        const QString question = refused.first();
        QVERIFY2(question.contains(QStringLiteral("密钥类型：ssh-ed25519")), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("指纹：") + server.hostKeyFingerprint()), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("127.0.0.1:%1").arg(server.port())), qPrintable(question));
        QVERIFY(!QFile::exists(knownHosts()));

        const QStringList trusted = testOnce(form, QStringLiteral("是"));
        QCOMPARE(trusted.size(), 2);
        QCOMPARE(trusted.at(0), question);
        QCOMPARE(trusted.at(1), QStringLiteral("连接成功，远程文件夹可以使用：") + remote::sftpUrlText(server.url(QStringLiteral("copy"))));
        // The key itself (the line's third field) is what known_hosts gained.
        const QByteArray key = server.knownHostsLine().split(' ').value(2);
        QVERIFY(!key.isEmpty());
        QVERIFY2(fileContent(knownHosts()).contains(key), fileContent(knownHosts()).constData());

        const QStringList again = testOnce(form);
        QCOMPARE(again, QStringList(trusted.at(1)));
    }

    // What keeps a folder from use, told in its own words; a host key that changed is refused
    // without a question, and known_hosts keeps the key it had.
    void outcomes_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("headline");
        QTest::newRow("folder missing") << "missing" << QStringLiteral("远程文件夹不存在");
        QTest::newRow("key refused") << "key" << QStringLiteral("密钥认证失败");
        QTest::newRow("key file missing") << "nokey" << QStringLiteral("密钥认证失败");
        QTest::newRow("host key changed") << "changed" << QStringLiteral("主机密钥已改变");
        QTest::newRow("server stopped") << "stopped" << QStringLiteral("无法连接服务器");
    }
    void outcomes()
    {
        QFETCH(QString, kind);
        QFETCH(QString, headline);
        START_SERVER_WITH_COPY_FOLDER(server);
        QVERIFY(server.trustIn(home.path()));
        const QByteArray trusted = fileContent(knownHosts());
        QString key = server.identityFile();
        QString folder = QStringLiteral("copy");
        if (kind == QLatin1String("missing"))
            folder = QStringLiteral("nowhere");
        else if (kind == QLatin1String("key"))
            key = server.makeKey(QStringLiteral("stranger"), QString(), false);
        else if (kind == QLatin1String("nokey"))
            key = home.filePath(QStringLiteral("no such key"));
        else if (kind == QLatin1String("changed"))
            QVERIFY(server.restart(true));
        else if (kind == QLatin1String("stopped"))
            server.stop();
        Form form;
        form.fill(server.url(folder), key);
        const QStringList told = testOnce(form);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(headline), qPrintable(told.first()));
        if (kind == QLatin1String("missing"))
            QVERIFY2(told.first().contains(QString::fromUtf8(server.url(folder).path)), qPrintable(told.first()));
        // Nothing of the key file but its name reaches the screen.
        QVERIFY(!told.first().contains(QStringLiteral("PRIVATE KEY")));
        QCOMPARE(fileContent(knownHosts()), trusted);
    }

    // With no key file the keys of the SSH agent log in.
    void agentKeys()
    {
        START_SERVER_WITH_COPY_FOLDER(server);
        QVERIFY(server.trustIn(home.path()));
        QTemporaryDir sockets(QStringLiteral("/tmp/agent-XXXXXX"));
        SshAgent agent(sockets.path());
        if (!agent.isRunning())
            QSKIP("no ssh-agent here");
        Form form;
        form.fill(server.url(QStringLiteral("copy")), QString());
        const QStringList without = testOnce(form);
        QCOMPARE(without.size(), 1);
        QVERIFY2(without.first().contains(QStringLiteral("密钥认证失败")), qPrintable(without.first()));
        QVERIFY(agent.add(server.identityFile()));
        const QStringList with = testOnce(form);
        QCOMPARE(with.size(), 1);
        QVERIFY2(with.first().startsWith(QStringLiteral("连接成功")), qPrintable(with.first()));
    }

    // A server that takes the connection and never says a word: while the probe waits for it the
    // button says so, the window goes on handling events, and the test ends in a sentence.
    void silentServerLeavesTheWindowResponsive()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        Form form;
        form.fill(QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("me"), QStringLiteral("/b"));
        form.dialog.show();
        ModalScript script;
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks]() { ++ticks; });
        ticker.start(20);
        form.testButton()->click();
        QCOMPARE(form.testButton()->text(), QStringLiteral("测试中…"));
        QVERIFY(!form.testButton()->isEnabled());
        // Clicked again while it runs: nothing more starts.
        form.testButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!script.messages.isEmpty(), 60000);
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QCOMPARE(script.messages.size(), 1);
        QVERIFY2(script.messages.first().contains(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())),
                 qPrintable(script.messages.first()));
        QCOMPARE(form.testButton()->text(), QStringLiteral("测试连接"));
        QVERIFY(form.testButton()->isEnabled());
        QTest::qWait(100);
        QCOMPARE(script.messages.size(), 1);
    }

    // Fields that go while their probe still waits on a silent server do not wait for it (the server
    // still holds the probe's connection when they have gone), and hear nothing from it afterwards.
    void fieldsGoneBeforeTheAnswer()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        ModalScript script;
        {
            Form form;
            form.fill(QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("me"), QStringLiteral("/b"));
            form.testButton()->click();
            QVERIFY(!form.testButton()->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 10000);
        }
        QTcpSocket *probe = silent.nextPendingConnection();
        QVERIFY(probe);
        QCOMPARE(probe->state(), QAbstractSocket::ConnectedState);
        // The probe gives up by itself; its outcome has no one to go to.
        QTRY_VERIFY_WITH_TIMEOUT(probe->state() != QAbstractSocket::ConnectedState, 60000);
        QTest::qWait(100);
        QCOMPARE(script.messages, QStringList());
    }
};

QTEST_MAIN(TestRemoteFolder)
#include "tst_remotefolder.moc"
