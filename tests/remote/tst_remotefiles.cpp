// The remote half of the file-system calls on a real sshd of the test's own: a connection that breaks
// off is made again once per link, calls given more than one name of a folder are refused, and a
// folder's listing (many batches, as the folder stands at each walk, cut off mid-way) is whole or fails.
#include "engine/ItemListing.h"
#include "remote/RemoteFiles.h"

#include "support/SshServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

using namespace remote;

class TestRemoteFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectionIsMadeAgainOnce();
    void namesAreOneEntryOfTheFolder();
    void aFileGrowingWhileSentWholeIsRefused();
    void theWalkSeesTheFolderAsItStands();
    void aListingCutOffFails();

private:
    std::shared_ptr<ServerLink> connect();
    std::shared_ptr<SftpConnection> connection();
    // Makes count empty files e0... in the server's folder rel.
    void fill(const QString &rel, int count);
    // Every path below the remote folder rel as the walk of a copy folder finds it.
    QSet<QByteArray> walked(const QString &rel);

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

std::shared_ptr<SftpConnection> TestRemoteFiles::connection()
{
    QString sentence;
    auto c = SftpConnection::open(server->url(), SftpAccess{server->identityFile()}, nullptr, &sentence);
    if (!c)
        qWarning("open failed: %s", qPrintable(sentence));
    return c;
}

void TestRemoteFiles::fill(const QString &rel, int count)
{
    QVERIFY(QDir().mkpath(server->remoteFolder() + '/' + rel));
    for (int i = 0; i < count; ++i)
        QVERIFY(QFile(server->remoteFolder() + QStringLiteral("/%1/e%2").arg(rel).arg(i)).open(QIODevice::WriteOnly));
}

QSet<QByteArray> TestRemoteFiles::walked(const QString &rel)
{
    const auto link = connect();
    if (!link)
        return {};
    const auto root = std::make_shared<const fs::Dir>(link->openFolder(server->url(rel).path));
    QSet<QByteArray> found;
    std::mutex lock;
    walkItems(root, [&](ItemFolder &folder, std::vector<Item> &items) {
        std::lock_guard<std::mutex> hold(lock);
        for (Item &item : items) {
            found.insert(folder.rel().isEmpty() ? item.name : folder.rel() + '/' + item.name);
            item.enter = true;
        }
    });
    return found;
}

void TestRemoteFiles::theWalkSeesTheFolderAsItStands()
{
    // Folders of many batches (OpenSSH's server sends 100 entries an answer), in many folders.
    fill(QStringLiteral("walk/big"), 1234);
    for (int i = 0; i < 40; ++i)
        fill(QStringLiteral("walk/f%1/g").arg(i), 3);
    QSet<QByteArray> expected;
    for (int i = 0; i < 1234; ++i)
        expected.insert("big/e" + QByteArray::number(i));
    expected.insert("big");
    for (int i = 0; i < 40; ++i) {
        const QByteArray f = "f" + QByteArray::number(i);
        expected += {f, f + "/g", f + "/g/e0", f + "/g/e1", f + "/g/e2"};
    }
    QCOMPARE(walked(QStringLiteral("walk")), expected);

    // Added, removed and made on the server since: the next walk finds the folder as it is now.
    const QString at = server->remoteFolder() + QStringLiteral("/walk");
    writeFile(at + QStringLiteral("/big/new"), "n");
    QVERIFY(QDir().mkpath(at + QStringLiteral("/f7/g/h")));
    writeFile(at + QStringLiteral("/f7/g/h/deep"), "d");
    QVERIFY(QFile::remove(at + QStringLiteral("/big/e5")));
    QVERIFY(QDir(at + QStringLiteral("/f3")).removeRecursively());
    expected += {"big/new", "f7/g/h", "f7/g/h/deep"};
    expected -= {"big/e5", "f3", "f3/g", "f3/g/e0", "f3/g/e1", "f3/g/e2"};
    QCOMPARE(walked(QStringLiteral("walk")), expected);
}

void TestRemoteFiles::aListingCutOffFails()
{
    fill(QStringLiteral("cut"), 5000);
    const QByteArray folder = server->url(QStringLiteral("cut")).path;
    const auto list = [folder](const std::shared_ptr<SftpConnection> &c) {
        return std::async(std::launch::async, [c, folder] {
            int count = 0;
            const bool ok = c->listFolder(folder, [&count](const QByteArray &, const RemoteStatus &) { ++count; });
            return std::make_tuple(ok, count, SftpConnection::failure());
        });
    };

    // Asked while the server cannot answer, then the server gone: a failure, as cut.
    auto c = connection();
    QVERIFY(c);
    server->pause();
    auto pending = list(c);
    QVERIFY(server->restart());
    const auto [ok, count, failure] = pending.get();
    QVERIFY(!ok);
    QCOMPARE(failure, RemoteFailure::Cut);
    Q_UNUSED(count);

    // The server ended while its 50 batches come, at whatever point: either all of them or a failure.
    for (int round = 0; round < 3; ++round) {
        c = connection();
        QVERIFY(c);
        auto running = list(c);
        QVERIFY(server->restart());
        const auto [done, listed, why] = running.get();
        if (done)
            QCOMPARE(listed, 5000);
        else
            QCOMPARE(why, RemoteFailure::Cut);
    }
}

QTEST_GUILESS_MAIN(TestRemoteFiles)
#include "tst_remotefiles.moc"
