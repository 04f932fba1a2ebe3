// The remote half of the file-system calls on a real sshd of the test's own: a connection that breaks
// off is made again once per link, and calls given more than one name of a folder are refused.
#include "remote/RemoteFiles.h"

#include "support/SshServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace remote;

class TestRemoteFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionIsMadeAgainOnce();
    void namesAreOneEntryOfTheFolder();
    void aFileGrowingWhileSentWholeIsRefused();

private:
    std::shared_ptr<ServerLink> connect();

    QTemporaryDir home;
    std::unique_ptr<SshServer> server;
};

void TestRemoteFiles::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("SSH_AUTH_SOCK");
    server = std::make_unique<SshServer>();
    QString why;
    if (!server->start(&why))
        QSKIP(qPrintable(QStringLiteral("sshd cannot run here: ") + why));
    QVERIFY(server->trustIn(home.path()));
    QVERIFY(QDir().mkpath(server->remoteFolder()));
}

std::shared_ptr<ServerLink> TestRemoteFiles::connect()
{
    SftpAccess access;
    access.identityFile = server->identityFile();
    QString sentence;
    auto link = ServerLink::connect(server->url(), access, &sentence);
    if (!link)
        qWarning("connect failed: %s", qPrintable(sentence));
    return link;
}

void TestRemoteFiles::connectionIsMadeAgainOnce()
{
    const auto link = connect();
    QVERIFY(link);
    const fs::Dir root = link->openFolder(server->url().path);
    fs::Status st;
    QVERIFY(fs::statOf(root, st));
    QCOMPARE(st.type, fs::Type::Dir);

    // The server restarted: the next call goes through a new connection, and the handle stays good.
    QVERIFY(server->restart(false));
    QVERIFY(fs::makeDirAt(root, "made", 0755));
    QVERIFY(QFileInfo(server->remoteFolder() + QStringLiteral("/made")).isDir());
    QVERIFY(fs::statAt(root, "made", fs::Follow::Never, st));
    QCOMPARE(st.type, fs::Type::Dir);
    QCOMPARE(st.mode, 0755u);
    QVERIFY(link->stillUp());

    // A second cut in the same link is the end of it: every call fails at once, as cut.
    QVERIFY(server->restart(false));
    QVERIFY(!fs::statAt(root, "made", fs::Follow::Never, st));
    QCOMPARE(fs::lastFailure(), fs::Failure::Cut);
    QVERIFY(!link->stillUp());
    QVERIFY(!link->openFolder(server->url().path).isOpen());
}

void TestRemoteFiles::namesAreOneEntryOfTheFolder()
{
    const auto link = connect();
    QVERIFY(link);
    QVERIFY(QDir().mkpath(server->remoteFolder() + QStringLiteral("/inner")));
    writeFile(server->remoteFolder() + QStringLiteral("/outside.txt"), "outside");
    const fs::Dir inner = link->openFolder(server->url(QStringLiteral("inner")).path);
    QVERIFY(inner.isOpen());
    fs::Status st;
    for (const char *name : {"..", ".", "../outside.txt", "a/b", ""}) {
        QVERIFY2(!fs::statAt(inner, name, fs::Follow::Never, st), name);
        QVERIFY2(!fs::unlinkAt(inner, name), name);
        QVERIFY2(!fs::openFileAt(inner, name, fs::Follow::Link).isOpen(), name);
    }
    QCOMPARE(fileContent(server->remoteFolder() + QStringLiteral("/outside.txt")), QByteArray("outside"));
}

// A small file goes in one exchange, read whole into memory: one that grew a little since it was
// opened is sent as read, one still growing past what a lane holds is not taken (the next pass takes it).
void TestRemoteFiles::aFileGrowingWhileSentWholeIsRefused()
{
    const auto link = connect();
    QVERIFY(link);
    const fs::Dir root = link->openFolder(server->url().path);
    QVERIFY(root.isOpen());
    const std::atomic<bool> go{false};
    struct Case {
        const char *name;
        qint64 grownBy;
        bool taken;
    };
    for (const Case c : {Case{"grew-a-little", 100 * 1024, true}, Case{"still-growing", 4 * 1024 * 1024, false}}) {
        const QString local = home.path() + QLatin1Char('/') + QLatin1String(c.name);
        writeFile(local, QByteArray(100 * 1024, 'a'));
        const fs::File in = fs::openSource(fs::encodePath(local));
        QVERIFY(fs::takesPut(in, root));
        QFile grow(local);
        QVERIFY(grow.open(QIODevice::Append));
        QCOMPARE(grow.write(QByteArray(int(c.grownBy), 'b')), c.grownBy);
        grow.close();
        const QByteArray temp = QByteArray(c.name) + ".part";
        QCOMPARE(fs::putCopyAt(in, root, temp, c.name, false, fs::Given(), go, nullptr), c.taken);
        if (!c.taken)
            QCOMPARE(fs::lastFailure(), fs::Failure::Busy);
        const QString there = server->remoteFolder() + QLatin1Char('/') + QLatin1String(c.name);
        QVERIFY(!QFileInfo::exists(server->remoteFolder() + QLatin1Char('/') + QLatin1String(temp)));
        if (c.taken) {
            QCOMPARE(fileContent(there), fileContent(local));
        } else {
            QVERIFY(!QFileInfo::exists(there));
        }
    }
}

QTEST_GUILESS_MAIN(TestRemoteFiles)
#include "tst_remotefiles.moc"
