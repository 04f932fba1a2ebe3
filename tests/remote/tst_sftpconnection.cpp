/*
 * Drives the SFTP connection, the URL parser, host key acceptance and the probe against a real
 * sshd that the test starts itself. Before each case a fresh server is started and the stored host
 * keys are deleted, so no case inherits trust or files from another. Most cases then trust the
 * server, open one shared connection and make calls through it, while the results are checked on
 * the local disk, where the server's folder is an ordinary directory. The remaining cases open
 * connections of their own to see how they are refused. Failures are read from the connection
 * class straight after the failing call, because a later call may replace them.
 */
#include "remote/SftpConnection.h"
#include "remote/SftpUrl.h"

#include "support/SshServer.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <future>
#include <thread>

#include <sys/stat.h>

using namespace remote;

namespace {

// Remote paths travel as raw bytes, so a local path is turned into the bytes the file system uses
// for it before being sent.
QByteArray bytesOf(const QString &path)
{
    return QFile::encodeName(path);
}

// The same size and seed give the same bytes again, so a test can rebuild the expected content
// later instead of keeping it.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    // Leaving the buffer uninitialized is fine because the loop assigns each byte; a size of 0
    // gives an empty array.
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(random.bounded(256));
    return data;
}

// Writes data into a new remote file in pieces of piece bytes.
bool writeWhole(SftpConnection &c, const QByteArray &path, const QByteArray &data, qsizetype piece = 100000)
{
    // The create is exclusive, so a path that already exists makes the whole helper return false
    // without touching that file.
    const SftpConnection::FileId file = c.createFile(path, 0644);
    if (!file)
        return false;
    bool ok = true;
    // The offset advances by piece and mid() shortens the last one: 300000 bytes in pieces of
    // 70000 go out at 0, 70000, 140000, 210000 and 280000, the last with 20000 bytes. Empty data
    // sends no write and leaves an empty file.
    for (qsizetype at = 0; at < data.size() && ok; at += piece)
        ok = c.write(file, at, data.mid(at, piece));
    // The close stands before the && so that it runs even after a failed write; the other way
    // round the handle would stay open. Its result counts too, since a write still in flight may
    // only be reported there.
    return c.closeFile(file) && ok;
}

} // namespace

// Members are destroyed in reverse order of declaration: the connection goes first, then the
// server, and the home folder last. Keep that order when adding fields, as the connection depends
// on the server and both use files on disk.
class TestSftpConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before each test function and, for a function with a data table, before
    // each of its rows.
    void init();
    // Qt Test pairs this with urls() by the _data suffix, so the two have to be renamed together.
    void urls_data();
    void urls();
    void hostKeys();
    void authentication();
    void callsOnFilesAndFolders();
    void missingIsNotFound();
    void callsSentWithoutWaiting();
    void manyFilesFromManyThreads();
    void brokenServerCutsEveryCall_data();
    void brokenServerCutsEveryCall();
    void serverGoneBeforeConnecting();
    void fullDiskAndRefusals();
    void wholeFilesInOneExchange();

private:
    // c: a connection to the server by its client key, the server trusted; root: its remote folder.
    bool connectAll();

    QTemporaryDir home;
    // Null when sshd could not be started, so a case that needs it has to check before using it.
    std::unique_ptr<SshServer> server;
    std::shared_ptr<SftpConnection> c;
    // The server's folder as bytes, without a trailing slash since names are appended as "/name".
    // Empty until connectAll() has run.
    QByteArray root;
};

void TestSftpConnection::initTestCase()
{
    // Checked before HOME is set, because an invalid temporary folder has no usable path to point
    // it at.
    QVERIFY(home.isValid());
    // Host keys and the agent of the tests' own: never the user's.
    qputenv("HOME", QFile::encodeName(home.path()));
    // Without this an agent of the user's could offer its keys, and the cases that expect
    // authentication to fail without a key would depend on the machine.
    qunsetenv("SSH_AUTH_SOCK");
}

void TestSftpConnection::init()
{
    // Cases that trust the server write to this file. Removing it makes the next server unknown
    // again, which hostKeys() relies on for its first refusal.
    QFile::remove(home.filePath(QStringLiteral(".ssh/known_hosts")));
    // A server of its own for every case that talks to one; none when sshd cannot run (the case skips).
    c.reset();
    // The old connection was released just above, so it is never left pointing at a server that is
    // being taken down.
    server.reset();
    // The parser needs no server, and starting one for each row of the URL table would only cost
    // time.
    if (QTest::currentTestFunction() == QLatin1String("urls"))
        return;
    server = std::make_unique<SshServer>();
    QString why;
    // A server that does not start is not a failed test: the pointer goes back to null and each
    // case that needs it skips itself.
    if (!server->start(&why)) {
        qWarning("sshd cannot run here: %s", qPrintable(why));
        server.reset();
    }
}

// Call it only after checking that server is set, as it is dereferenced at once. It returns a bool
// instead of using QVERIFY, which inside a helper would leave only the helper and let the case run
// on.
bool TestSftpConnection::connectAll()
{
    // The host key has to be trusted before the open, or the connection would be refused as
    // unknown.
    server->trustIn(home.path());
    root = bytesOf(server->remoteFolder());
    QString sentence;
    c = SftpConnection::open(server->url(), SftpAccess{server->identityFile()}, nullptr, &sentence);
    if (!c)
        qWarning("open failed: %s", qPrintable(sentence));
    return bool(c);
}

void TestSftpConnection::urls_data()
{
    // The columns are filled by position, so each row's << values must follow this order and these
    // types, and urls() must fetch them under the same names and types.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("good");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("formatted");

    QTest::newRow("plain") << "sftp://backup@nas.local/volume1/copy" << true << "backup" << "nas.local" << 22
                           << QByteArray("/volume1/copy") << "sftp://backup@nas.local/volume1/copy";
    QTest::newRow("port") << "sftp://u@10.0.0.2:2222/a" << true << "u" << "10.0.0.2" << 2222 << QByteArray("/a")
                          << "sftp://u@10.0.0.2:2222/a";
    // Port 22 is the default, so it is parsed to 22 but dropped from the formatted text; 2222 in
    // the row above is kept.
    QTest::newRow("port 22 left out") << "sftp://u@h:22/a" << true << "u" << "h" << 22 << QByteArray("/a") << "sftp://u@h/a";
    QTest::newRow("ipv6") << "sftp://u@[fe80::1]:2200/x" << true << "u" << "fe80::1" << 2200 << QByteArray("/x")
                          << "sftp://u@[fe80::1]:2200/x";
    QTest::newRow("ipv6 no port") << "sftp://u@[::1]/x" << true << "u" << "::1" << 22 << QByteArray("/x") << "sftp://u@[::1]/x";
    QTest::newRow("root") << "sftp://u@h/" << true << "u" << "h" << 22 << QByteArray("/") << "sftp://u@h/";
    // Empty path segments collapse and the trailing slash goes, so "//a//b/" becomes "/a/b". The
    // root row above shows that a lone "/" remains.
    QTest::newRow("doubled and trailing slashes") << "sftp://u@h//a//b/" << true << "u" << "h" << 22 << QByteArray("/a/b")
                                                  << "sftp://u@h/a/b";
    // Percent signs are not decoded: "%41" stays three characters and does not turn into "A".
    // Spaces and non-ASCII letters are likewise taken and written back as they are.
    QTest::newRow("chinese and spaces in path") << "sftp://u@h/备份 盘/%41" << true << "u" << "h" << 22
                                                << QByteArray("/备份 盘/%41") << "sftp://u@h/备份 盘/%41";
    QTest::newRow("scheme in capitals") << "SFTP://u@h/a" << true << "u" << "h" << 22 << QByteArray("/a") << "sftp://u@h/a";
    // Refused rows fill the remaining columns with these empty values; urls() returns before it
    // fetches them.
    const QString none;
    const QByteArray noPath;
    QTest::newRow("no user") << "sftp://h/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("empty user") << "sftp://@h/a" << false << none << none << 0 << noPath << none;
    // A password in the URL makes the whole URL invalid; it is not dropped quietly.
    QTest::newRow("password") << "sftp://u:secret@h/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("no host") << "sftp://u@/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("no path") << "sftp://u@h" << false << none << none << 0 << noPath << none;
    // The port has to lie in 1 to 65535, so 0 and 65536 are the first values outside at either
    // end. An empty port after the colon is an error too and does not fall back to 22.
    QTest::newRow("port zero") << "sftp://u@h:0/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("port too big") << "sftp://u@h:65536/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("port empty") << "sftp://u@h:/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("port not a number") << "sftp://u@h:22a/a" << false << none << none << 0 << noPath << none;
    // Dot segments are refused, not resolved: "/a/../b" does not become "/b".
    QTest::newRow("dot") << "sftp://u@h/a/./b" << false << none << none << 0 << noPath << none;
    QTest::newRow("dot dot") << "sftp://u@h/a/../b" << false << none << none << 0 << noPath << none;
    QTest::newRow("dot dot at the end") << "sftp://u@h/a/.." << false << none << none << 0 << noPath << none;
    QTest::newRow("newline") << "sftp://u@h/a\nb" << false << none << none << 0 << noPath << none;
    QTest::newRow("tab in host") << "sftp://u@h\t/a" << false << none << none << 0 << noPath << none;
    // Without brackets the colons of an IPv6 address cannot be told from the one before a port.
    // Brackets in turn take only an address, so "[nas]" is refused as well.
    QTest::newRow("ipv6 without brackets") << "sftp://u@fe80::1/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("bracket not closed") << "sftp://u@[::1/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("name in brackets") << "sftp://u@[nas]/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("other scheme") << "ssh://u@h/a" << false << none << none << 0 << noPath << none;
    QTest::newRow("local path") << "/home/u/copy" << false << none << none << 0 << noPath << none;
}

void TestSftpConnection::urls()
{
    QFETCH(QString, text);
    QFETCH(bool, good);
    const std::optional<SftpUrl> url = parseSftpUrl(text);
    // Compared before anything is read through url, since dereferencing an empty optional is
    // undefined.
    QCOMPARE(url.has_value(), good);
    QCOMPARE(isRemotePath(text), text.startsWith(QLatin1String("sftp://"), Qt::CaseInsensitive));
    if (!good)
        return;
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QByteArray, path);
    QFETCH(QString, formatted);
    QCOMPARE(url->user, user);
    QCOMPARE(url->host, host);
    QCOMPARE(url->port, port);
    QCOMPARE(url->path, path);
    QCOMPARE(sftpUrlText(*url), formatted);
    // The formatted text has to parse back to an equal URL, so formatting loses nothing and is
    // stable when repeated.
    QCOMPARE(parseSftpUrl(formatted), url);
}

void TestSftpConnection::hostKeys()
{
    if (!server)
        QSKIP("sshd cannot run here");
    // trustIn() is deliberately not called in this case: the server must start out unknown, and
    // only acceptHostKey() may change that.
    const SftpAccess access{server->identityFile()};
    const QString fingerprint = server->hostKeyFingerprint();
    QVERIFY(fingerprint.startsWith(QLatin1String("SHA256:")));

    // Unknown: refused, the key shown as ssh-keygen shows it.
    HostKey key;
    QString sentence;
    QVERIFY(!SftpConnection::open(server->url(), access, &key, &sentence));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::HostKeyUnknown);
    QCOMPARE(key.state, HostKeyState::Unknown);
    QCOMPARE(key.fingerprint, fingerprint);
    QCOMPARE(key.keyType, QStringLiteral("ssh-ed25519"));
    QVERIFY2(sentence.startsWith(QStringLiteral("主机密钥未知：") + fingerprint), qPrintable(sentence));
    // The probe has to report the same refusal and the same fingerprint as the open, as it is the
    // result that a yes would be based on.
    const ProbeResult unknown = probe(server->url(), access);
    QCOMPARE(unknown.failure, RemoteFailure::HostKeyUnknown);
    QCOMPARE(unknown.hostKey.fingerprint, fingerprint);
    QVERIFY(!unknown.sentence.isEmpty());

    // A yes to another fingerprint than the server's adds nothing.
    QVERIFY(!acceptHostKey(server->url(), QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"), &sentence));
    // The file not existing also shows that neither the refused open nor the probe stored the key
    // by itself.
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral(".ssh/known_hosts"))));

    // Accepted: written for [host]:port, owner only, then known.
    QVERIFY2(acceptHostKey(server->url(), fingerprint, &sentence), qPrintable(sentence));
    const QString known = home.filePath(QStringLiteral(".ssh/known_hosts"));
    // known_hosts writes a host on a port other than 22 as [host]:port; a bare host name would
    // stand for port 22.
    QVERIFY(fileContent(known).startsWith("[127.0.0.1]:" + QByteArray::number(server->port()) + " ssh-ed25519 "));
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(known).constData(), &made), 0);
    QCOMPARE(made.st_mode & 0777, 0600u);
    QCOMPARE(::stat(QFile::encodeName(home.filePath(QStringLiteral(".ssh"))).constData(), &made), 0);
    QCOMPARE(made.st_mode & 0777, 0700u);
    QVERIFY(acceptHostKey(server->url(), fingerprint, &sentence)); // twice: still one line
    QCOMPARE(fileContent(known).count('\n'), 1);
    const ProbeResult accepted = probe(server->url(), access);
    QCOMPARE(accepted.failure, RemoteFailure::None);
    QCOMPARE(accepted.hostKey.state, HostKeyState::Known);
    QVERIFY(accepted.folderExists);
    // The key is filled in on success too, not only when the connection is refused.
    QVERIFY(SftpConnection::open(server->url(), access, &key, &sentence));
    QCOMPARE(key.state, HostKeyState::Known);

    // The server comes back with another key: refused, and no yes lets it in.
    QVERIFY(server->restart(true));
    // Checked to differ from the first fingerprint, because otherwise the refusals below would
    // prove nothing about a changed key.
    const QString changedPrint = server->hostKeyFingerprint();
    QVERIFY(changedPrint != fingerprint);
    QVERIFY(!SftpConnection::open(server->url(), access, &key, &sentence));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::HostKeyChanged);
    QCOMPARE(key.state, HostKeyState::Changed);
    QCOMPARE(key.fingerprint, changedPrint);
    QVERIFY2(sentence.startsWith(QStringLiteral("主机密钥已改变：")), qPrintable(sentence));
    // Even the correct new fingerprint is turned down while another key is stored for this host,
    // and the file keeps its single line.
    QVERIFY(!acceptHostKey(server->url(), changedPrint, &sentence));
    QCOMPARE(fileContent(known).count('\n'), 1);
}

void TestSftpConnection::authentication()
{
    if (!server)
        QSKIP("sshd cannot run here");
    // With the host key trusted first, the refusals below come from authentication and not from
    // the host key check.
    server->trustIn(home.path());
    const SftpUrl url = server->url();
    QString sentence;

    QVERIFY(SftpConnection::open(url, SftpAccess{server->identityFile()}, nullptr, &sentence));

    const QString stranger = server->makeKey(QStringLiteral("stranger"), QString(), false);
    QVERIFY(!SftpConnection::open(url, SftpAccess{stranger}, nullptr, &sentence));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::AuthFailed);
    QVERIFY2(sentence.startsWith(QStringLiteral("密钥认证失败：")), qPrintable(sentence));

    // A key with a passphrase is refused with a sentence that says so; the passphrase is never asked.
    const QString locked = server->makeKey(QStringLiteral("locked"), QStringLiteral("s3cret-phrase"), true);
    QVERIFY(!SftpConnection::open(url, SftpAccess{locked}, nullptr, &sentence));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::AuthFailed);
    QVERIFY2(sentence.contains(QStringLiteral("密码保护")), qPrintable(sentence));
    QVERIFY(!sentence.contains(QStringLiteral("s3cret")));

    // A key file that does not exist is reported as failed authentication, not as a missing file.
    QVERIFY(!SftpConnection::open(url, SftpAccess{home.filePath(QStringLiteral("no-such-key"))}, nullptr, &sentence));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::AuthFailed);

    // No agent and no key file.
    QVERIFY(!SftpConnection::open(url, SftpAccess(), nullptr, &sentence));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::AuthFailed);

    SshAgent agent(home.path());
    QVERIFY(agent.isRunning());
    // The agent is tried in three states: empty, holding only a key the server does not know, and
    // holding that key as well as the accepted one. In the last state the refused key must not end
    // the attempt.
    QVERIFY(!SftpConnection::open(url, SftpAccess(), nullptr, &sentence)); // the agent holds no key yet
    QCOMPARE(SftpConnection::failure(), RemoteFailure::AuthFailed);
    QVERIFY(agent.add(stranger));
    QVERIFY(!SftpConnection::open(url, SftpAccess(), nullptr, &sentence));
    QVERIFY(agent.add(server->identityFile()));
    // This local c hides the member of the same name, which stays empty in this case.
    auto c = SftpConnection::open(url, SftpAccess(), nullptr, &sentence);
    QVERIFY2(c, qPrintable(sentence));
    RemoteStatus status;
    // A call on the new connection shows that the session works, not just that the login went
    // through.
    QVERIFY(c->stat(url.path, true, status));
    QCOMPARE(status.type, RemoteStatus::Type::Dir);
}

void TestSftpConnection::callsOnFilesAndFolders()
{
    if (!server)
        QSKIP("sshd cannot run here");
    QVERIFY(connectAll());
    // The same folder seen through the local disk, so results can be checked without trusting the
    // connection that produced them.
    const QString local = server->remoteFolder();

    QVERIFY(c->makeFolder(root + "/sub", 0750));
    QVERIFY(!c->makeFolder(root + "/sub", 0750));
    const QByteArray data = randomBytes(300000, 1);
    QVERIFY(writeWhole(*c, root + "/sub/a", data, 70000));
    QCOMPARE(fileContent(local + QStringLiteral("/sub/a")), data);
    QVERIFY(!c->createFile(root + "/sub/a", 0644)); // exclusive: the file stays
    QCOMPARE(fileContent(local + QStringLiteral("/sub/a")), data);

    RemoteStatus status;
    QVERIFY(c->setMode(root + "/sub/a", 0640));
    // The access time comes first and the modification time second; the two values differ so that
    // a swap would show in the checks below.
    QVERIFY(c->setTimes(root + "/sub/a", 1600000000, 1500000000));
    // This has to come before the file is read again, since reading may move the access time just
    // set.
    QVERIFY(c->stat(root + "/sub/a", true, status));
    QCOMPARE(status.type, RemoteStatus::Type::File);
    QCOMPARE(status.size, data.size());
    // The whole field is compared without a mask: the mode holds permission bits only and the kind
    // of file is in type.
    QCOMPARE(status.mode, 0640u);
    QCOMPARE(status.modifiedSecs, 1500000000);
    QCOMPARE(status.accessedSecs, 1600000000);

    // Reading back, across the end.
    const SftpConnection::FileId in = c->openForReading(root + "/sub/a");
    QVERIFY(in);
    QByteArray part;
    QVERIFY(c->read(in, 1000, 200000, part));
    QCOMPARE(part, data.mid(1000, 200000));
    // A read across the end returns what is there: of 100000 bytes asked for at 250000 in a file
    // of 300000, the last 50000 arrive.
    QVERIFY(c->read(in, 250000, 100000, part));
    QCOMPARE(part, data.mid(250000));
    // A read that begins past the end succeeds with no bytes, and clears what part held before.
    // End of file is therefore told by an empty result, not by a failure.
    QVERIFY(c->read(in, 400000, 10, part));
    QVERIFY(part.isEmpty());
    QVERIFY(c->closeFile(in));

    // Rename without replace refuses an existing target and leaves both; with replace it takes its place.
    QVERIFY(writeWhole(*c, root + "/sub/b", "bee"));
    QVERIFY(!c->rename(root + "/sub/b", root + "/sub/a", false));
    QCOMPARE(fileContent(local + QStringLiteral("/sub/a")), data);
    QCOMPARE(fileContent(local + QStringLiteral("/sub/b")), QByteArray("bee"));
    QVERIFY(c->rename(root + "/sub/b", root + "/sub/c", false));
    QVERIFY(c->rename(root + "/sub/c", root + "/sub/a", true));
    QCOMPARE(fileContent(local + QStringLiteral("/sub/a")), QByteArray("bee"));
    QVERIFY(!QFile::exists(local + QStringLiteral("/sub/c")));

    // A second name of the same file.
    QVERIFY(c->hasHardLinks());
    QVERIFY(c->hardLink(root + "/sub/a", root + "/sub/twin"));
    struct stat one {}, two {};
    QCOMPARE(::stat(QFile::encodeName(local + QStringLiteral("/sub/a")).constData(), &one), 0);
    QCOMPARE(::stat(QFile::encodeName(local + QStringLiteral("/sub/twin")).constData(), &two), 0);
    // Equal inode numbers prove one file with two names; equal content would also fit a copy.
    QCOMPARE(one.st_ino, two.st_ino);
    QVERIFY(!c->hardLink(root + "/sub/a", root + "/sub/twin"));

    // The target comes first and is stored as given, so "a" stays relative and is read back
    // unchanged. symLinkTarget() resolves it against the link's folder, hence the full path there.
    QVERIFY(c->makeLink("a", root + "/sub/link"));
    QCOMPARE(c->readLink(root + "/sub/link"), QByteArray("a"));
    QCOMPARE(QFileInfo(local + QStringLiteral("/sub/link")).symLinkTarget(), local + QStringLiteral("/sub/a"));
    // The second argument says whether links are followed: false describes the link itself, true
    // the file it leads to.
    QVERIFY(c->stat(root + "/sub/link", false, status));
    QCOMPARE(status.type, RemoteStatus::Type::Link);
    QVERIFY(c->stat(root + "/sub/link", true, status));
    QCOMPARE(status.type, RemoteStatus::Type::File);

    QMap<QByteArray, RemoteStatus::Type> listed;
    QVERIFY(c->listFolder(root + "/sub", [&](const QByteArray &name, const RemoteStatus &s) { listed.insert(name, s.type); }));
    // The listing leaves out "." and "..", and shows the link as a link instead of following it.
    const QMap<QByteArray, RemoteStatus::Type> expected{{"a", RemoteStatus::Type::File},
                                                       {"twin", RemoteStatus::Type::File},
                                                       {"link", RemoteStatus::Type::Link}};
    QCOMPARE(listed, expected);
    QVERIFY(c->stat(root + "/sub", true, status));
    QCOMPARE(status.type, RemoteStatus::Type::Dir);
    // The expected mode allows for a umask of 022, which takes nothing from 0750 because that mode
    // has no write bit for group or others.
    QCOMPARE(status.mode & 0777, 0750u & ~0022u);

    QVERIFY(!c->removeFolder(root + "/sub")); // not empty
    // By the time the link is removed its target is gone, so the removal has to act on the link
    // itself.
    for (const char *name : {"a", "twin", "link"})
        QVERIFY(c->removeFile(root + "/sub/" + name));
    QVERIFY(c->removeFolder(root + "/sub"));
    QVERIFY(!QFileInfo::exists(local + QStringLiteral("/sub")));
    // Calls the server refused, of which there were several above, must not mark the connection as
    // cut.
    QVERIFY(!c->isCut());
}

void TestSftpConnection::missingIsNotFound()
{
    if (!server)
        QSKIP("sshd cannot run here");
    QVERIFY(connectAll());
    const QByteArray missing = root + "/missing";
    RemoteStatus status;
    QVERIFY(!c->stat(missing, true, status));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::NotFound);
    QVERIFY(!c->listFolder(missing, [](const QByteArray &, const RemoteStatus &) {}));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::NotFound);
    // Here the folder that should hold the new file is missing, which gives the same failure as a
    // missing file.
    QVERIFY(!c->createFile(missing + "/file", 0644));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::NotFound);
    QVERIFY(!c->removeFile(missing));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::NotFound);

    // The probe opens a connection of its own. It gets through the host key and the login and
    // fails only on the folder, so the failure is NotFound and not Unreachable.
    const ProbeResult result = probe(server->url(QStringLiteral("missing")), SftpAccess{server->identityFile()});
    QCOMPARE(result.failure, RemoteFailure::NotFound);
    QVERIFY(!result.folderExists);
    QVERIFY2(result.sentence.startsWith(QStringLiteral("远程文件夹不存在：")), qPrintable(result.sentence));
    QVERIFY(!c->isCut());
}

void TestSftpConnection::callsSentWithoutWaiting()
{
    if (!server)
        QSKIP("sshd cannot run here");
    QVERIFY(connectAll());
    const QString local = server->remoteFolder();

    // Mode and times go behind the writes still in flight, and land after the last of them: a write
    // landing later would set the modification time to now.
    const QByteArray data = randomBytes(900000, 7);
    // Created with 0600 so that the 0751 given at the close is visibly a change.
    const SftpConnection::FileId file = c->createFile(root + "/given", 0600);
    QVERIFY(file);
    // 900000 bytes in pieces of 30000 make 30 writes, enough for some to be unanswered when the
    // close is sent.
    for (qsizetype at = 0; at < data.size(); at += 30000)
        QVERIFY(c->write(file, at, data.mid(at, 30000)));
    QVERIFY(c->closeFile(file, {0751, std::make_pair(qint64(1600000000), qint64(1500000000))}));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(local + QStringLiteral("/given")).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0751u);
    QCOMPARE(qint64(st.st_mtime), qint64(1500000000));
    QCOMPARE(qint64(st.st_atime), qint64(1600000000));
    QCOMPARE(fileContent(local + QStringLiteral("/given")), data); // after the times: reading sets the access time

    // A folder's status comes with its making.
    RemoteStatus made;
    QVERIFY(c->makeFolder(root + "/many", 0750, &made));
    QCOMPARE(made.type, RemoteStatus::Type::Dir);
    QCOMPARE(made.mode & 0777, 0750u & ~0022u);
    // The status still says Dir from the call before, so None afterwards shows that a failed call
    // resets it.
    QVERIFY(!c->makeFolder(root + "/many", 0750, &made));
    QCOMPARE(made.type, RemoteStatus::Type::None);

    // A listing asked for in batches ahead of the answers gives each entry once, for folders of
    // less than one server's batch (100 entries), exactly one, and several.
    for (const int count : {0, 1, 99, 100, 101, 250}) {
        const QByteArray folder = root + "/many/n" + QByteArray::number(count);
        QVERIFY(c->makeFolder(folder, 0755));
        for (int i = 0; i < count; ++i)
            QVERIFY(QFile(local + QStringLiteral("/many/n%1/e%2").arg(count).arg(i)).open(QIODevice::WriteOnly));
        QMap<QByteArray, int> listed;
        // Counting per name reveals an entry delivered twice, which a plain set would hide. The
        // size check then catches additional names.
        QVERIFY(c->listFolder(folder, [&](const QByteArray &name, const RemoteStatus &) { ++listed[name]; }));
        QCOMPARE(listed.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(listed.value("e" + QByteArray::number(i)), 1);
    }
    QVERIFY(!c->isCut());
}

void TestSftpConnection::manyFilesFromManyThreads()
{
    if (!server)
        QSKIP("sshd cannot run here");
    QVERIFY(connectAll());
    constexpr int kThreads = 8;
    constexpr int kFiles = 40;
    // The threads only count failures, because QVERIFY inside the lambda would leave just the
    // lambda, and the main thread does the checking.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFiles; ++i) {
                // The seed is unique per file as long as kFiles stays below 1000, and it fixes
                // both size and content. Thread 3, file 5 has seed 3005, and 3005 % 7 is 2, so its
                // pieces are 52000 bytes.
                const quint32 seed = quint32(t * 1000 + i);
                const QByteArray data = randomBytes(qsizetype(QRandomGenerator(seed).bounded(400000)), seed);
                const QByteArray name = root + "/f" + QByteArray::number(t) + "_" + QByteArray::number(i);
                if (!writeWhole(*c, name, data, 50000 + qsizetype(seed % 7) * 1000))
                    ++failures;
            }
        });
    // All threads are joined before the first check: a failing QCOMPARE returns, and destroying a
    // thread that is still joinable would end the program.
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kFiles; ++i) {
            // Must use the same formula as the writing loop, since the expected content is
            // generated again from it.
            const quint32 seed = quint32(t * 1000 + i);
            const QByteArray data = randomBytes(qsizetype(QRandomGenerator(seed).bounded(400000)), seed);
            QCOMPARE(fileContent(server->remoteFolder() + QStringLiteral("/f%1_%2").arg(t).arg(i)), data);
        }
}

void TestSftpConnection::brokenServerCutsEveryCall_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("paused (SIGSTOP)") << false;
    QTest::newRow("killed") << true;
}

void TestSftpConnection::brokenServerCutsEveryCall()
{
    QFETCH(bool, killed);
    if (!server)
        QSKIP("sshd cannot run here");
    QVERIFY(connectAll());
    // Serves as the next write offset and as the progress the main thread waits on. Only the
    // writer changes it; it is atomic because the main thread reads it meanwhile.
    std::atomic<qint64> written{0};
    const QByteArray piece = randomBytes(256 * 1024, 7);
    // One thread writes a file as fast as the link takes it, another asks for a status again and again.
    auto writer = std::async(std::launch::async, [&] {
        const SftpConnection::FileId file = c->createFile(root + "/big", 0644);
        // Returning Other makes the comparison with Cut fail, so a create that never worked cannot
        // pass as a broken connection.
        if (!file)
            return RemoteFailure::Other;
        while (c->write(file, written.load(), piece))
            written += piece.size();
        c->closeFile(file);
        // Read on the thread that made the calls and after the close, so closing a file on a cut
        // connection must leave Cut as the failure too.
        return SftpConnection::failure();
    });
    auto asker = std::async(std::launch::async, [&] {
        RemoteStatus status;
        while (c->stat(root, true, status)) {
        }
        return SftpConnection::failure();
    });
    // Waits for 32 pieces of 256 KiB, so that the server breaks in the middle of a running
    // transfer and not before it.
    QTRY_VERIFY_WITH_TIMEOUT(written.load() >= 8 * 1024 * 1024, 60000);
    if (killed)
        server->stop();
    else
        server->pause();
    QElapsedTimer clock;
    // Started after the break, so the time measured is how long the calls take to notice it,
    // without the transfer before.
    clock.start();
    // A bound for a failure, not a timing expectation: the calls must end, never hang.
    QVERIFY(writer.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    QVERIFY(asker.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    const qint64 ms = clock.elapsed();
    QCOMPARE(writer.get(), RemoteFailure::Cut);
    QCOMPARE(asker.get(), RemoteFailure::Cut);
    qInfo("the calls ended %lld ms after the server broke", ms);
    // The waits above allow 60 seconds each, but the connection has to give up well before that,
    // even when a paused server leaves the socket open and silent.
    QVERIFY2(ms < 15000, qPrintable(QStringLiteral("the calls ended after %1 ms").arg(ms)));
    QVERIFY(c->isCut());
    // Later calls fail at once.
    RemoteStatus status;
    clock.restart();
    QVERIFY(!c->stat(root, true, status));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::Cut);
    QVERIFY(!SftpConnection::failureText().isEmpty());
    QVERIFY(clock.elapsed() < 5000);
    // Only the paused row still has a server process that can go on.
    if (!killed)
        server->resume();
}

void TestSftpConnection::serverGoneBeforeConnecting()
{
    if (!server)
        QSKIP("sshd cannot run here");
    server->trustIn(home.path());
    const SftpAccess access{server->identityFile()};
    QString sentence;
    QElapsedTimer clock;

    // A server that takes the connection and never says a word: given up after the connect's bound.
    server->pause();
    clock.start();
    auto opening = std::async(std::launch::async, [&] {
        // Both the open and the reading of its failure happen on this thread. The main thread uses
        // sentence again only after get(), so the two never touch it at once.
        return SftpConnection::open(server->url(), access, nullptr, &sentence) ? RemoteFailure::None : SftpConnection::failure();
    });
    QVERIFY(opening.wait_for(std::chrono::seconds(60)) == std::future_status::ready);
    QCOMPARE(opening.get(), RemoteFailure::Unreachable);
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));

    // Nothing listening: refused at once.
    server->stop();
    // The server's URL still has to be valid after stop(), as the open and the probe below both
    // use it.
    QVERIFY(!SftpConnection::open(server->url(), access, nullptr, &sentence));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::Unreachable);
    QVERIFY2(sentence.startsWith(QStringLiteral("无法连接服务器：")), qPrintable(sentence));
    const ProbeResult result = probe(server->url(), access);
    QCOMPARE(result.failure, RemoteFailure::Unreachable);
    QVERIFY(!result.folderExists);
}

void TestSftpConnection::fullDiskAndRefusals()
{
    if (!server)
        QSKIP("sshd cannot run here");
    QVERIFY(connectAll());
    const QString local = server->remoteFolder();

    // A write that finds the disk full says so, and so does the close; the rest of the file is not sent.
    const TestMount small = TestMount::tmpfs(local + QStringLiteral("/small"), "1m");
    // Mounting needs rights that not every machine gives, so this part is left out with a note
    // instead of failing the case.
    if (small.ok()) {
        const SftpConnection::FileId file = c->createFile(root + "/small/big", 0644);
        QVERIFY(file);
        const QByteArray piece = randomBytes(256 * 1024, 3);
        bool ok = true;
        // Up to 40 pieces of 256 KiB are 10 MiB for a disk of 1 MiB, so the space surely runs out.
        // The loop stops at the first write that reports it, which may be later than the write
        // that hit it.
        for (int i = 0; i < 40 && ok; ++i)
            ok = c->write(file, i * piece.size(), piece);
        // The close has to fail even if an earlier write already did, and the reason must still be
        // NoSpace after it.
        QVERIFY(!c->closeFile(file));
        QCOMPARE(SftpConnection::failure(), RemoteFailure::NoSpace);
    } else {
        qInfo("no tmpfs mount here: the full disk is not tried");
    }

    // Permission denied by the server, also for root: an immutable folder.
    QVERIFY(c->makeFolder(root + "/locked", 0755));
    // An immutable folder refuses new files even to root, where plain permission bits would not.
    // Setting the flag itself needs rights, so the part is left out when chattr fails.
    if (runProgram(QStringLiteral("chattr"), {QStringLiteral("+i"), local + QStringLiteral("/locked")}).ok) {
        QVERIFY(!c->createFile(root + "/locked/file", 0644));
        QCOMPARE(SftpConnection::failure(), RemoteFailure::Permission);
        // The flag comes off again because an immutable folder cannot be deleted during cleanup.
        runProgram(QStringLiteral("chattr"), {QStringLiteral("-i"), local + QStringLiteral("/locked")});
    } else {
        qInfo("no immutable folders here: the refusal is not tried");
    }
    // Neither a full disk nor a refusal ends the connection; only that call or file fails.
    QVERIFY(!c->isCut());
}

void TestSftpConnection::wholeFilesInOneExchange()
{
    if (!server)
        QSKIP("sshd cannot run here");
    QVERIFY(connectAll());
    const QString local = server->remoteFolder();
    const auto there = [&](const char *name) { return local + QLatin1Char('/') + QLatin1String(name); };

    // Several pieces, the mode and the times given, under the final name only.
    const QByteArray data = randomBytes(200000, 7);
    // Both attributes are optional: an empty {} in the calls further down leaves mode and times
    // unset.
    SftpConnection::Closing given;
    given.mode = 0640;
    given.times = std::make_pair(qint64(1600000000), qint64(1500000000));
    // The content goes to the temporary name first and is renamed to the final one; the last
    // argument says whether an existing file may be replaced.
    QVERIFY(c->putFile(root + "/.a.part", data, given, root + "/a", false));
    RemoteStatus status; // before the content is read: reading it sets its access time
    QVERIFY(c->stat(root + "/a", false, status));
    QCOMPARE(status.mode, 0640u);
    QCOMPARE(status.modifiedSecs, 1500000000);
    QCOMPARE(status.accessedSecs, 1600000000);
    QCOMPARE(fileContent(there("a")), data);
    QVERIFY(!QFile::exists(there(".a.part")));

    // An empty file, no attributes given: made private.
    QVERIFY(c->putFile(root + "/.e.part", QByteArray(), {}, root + "/e", false));
    QVERIFY(c->stat(root + "/e", false, status));
    QCOMPARE(status.type, RemoteStatus::Type::File);
    QCOMPARE(status.size, 0);
    QCOMPARE(status.mode, 0600u);

    // A stale temporary file is removed and the create tried again.
    QVERIFY(writeWhole(*c, root + "/.b.part", "stale"));
    QVERIFY(c->putFile(root + "/.b.part", "fresh", {}, root + "/b", false));
    QCOMPARE(fileContent(there("b")), QByteArray("fresh"));
    QVERIFY(!QFile::exists(there(".b.part")));

    // Without replace a taken name stays as it was (the complete temporary file is left for the
    // caller); with replace the new content takes its place.
    QVERIFY(!c->putFile(root + "/.c.part", "new", {}, root + "/a", false));
    QCOMPARE(fileContent(there("a")), data);
    // The call before left its temporary file behind, so this one also has to clear a stale
    // .c.part before it can replace the target.
    QVERIFY(c->putFile(root + "/.c.part", "new", {}, root + "/a", true));
    QCOMPARE(fileContent(there("a")), QByteArray("new"));

    // A folder missing: nothing is made.
    QVERIFY(!c->putFile(root + "/none/.d.part", "x", {}, root + "/none/d", false));
    QCOMPARE(SftpConnection::failure(), RemoteFailure::NotFound);

    // A write that finds the disk full fails the whole exchange and names nothing.
    const TestMount small = TestMount::tmpfs(local + QStringLiteral("/small"), "1m");
    if (small.ok()) {
        // The filler takes 1024000 of 1048576 bytes, leaving at most 24576, far too little for the
        // 200000 bytes that follow.
        QVERIFY(writeWhole(*c, root + "/small/filler", randomBytes(1000 * 1024, 8)));
        QVERIFY(!c->putFile(root + "/small/.f.part", randomBytes(200000, 9), given, root + "/small/f", false));
        QCOMPARE(SftpConnection::failure(), RemoteFailure::NoSpace);
        QVERIFY(!QFile::exists(there("small/f")));
    } else {
        qInfo("no tmpfs mount here: the full disk is not tried");
    }

    // Many at once from many threads, each under its name whole.
    std::vector<std::future<bool>> puts;
    // Sizes run from 0 to 63000 bytes, so the first file is empty. All 64 calls share the one
    // connection, and a mix-up of answers between them would show as wrong content or a failed
    // call.
    for (int i = 0; i < 64; ++i)
        puts.push_back(std::async(std::launch::async, [&, i] {
            const QByteArray name = root + "/many" + QByteArray::number(i);
            return c->putFile(name + ".part", randomBytes(1000 * i, quint32(i)), {}, name, false);
        }));
    // get() waits for its own upload, so each file is compared only once it is complete.
    for (int i = 0; i < 64; ++i) {
        QVERIFY(puts[size_t(i)].get());
        QCOMPARE(fileContent(local + QStringLiteral("/many%1").arg(i)), randomBytes(1000 * i, quint32(i)));
    }
    QVERIFY(!c->isCut());
}

// No GUI is needed, so this main makes just a core application. The moc file has to be included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSftpConnection)
#include "tst_sftpconnection.moc"
