// A server's folder listed in one exchange on a real sshd of the test's own: many batches, the folder
// as it stands at each walk, and a listing cut off by a lost connection never taken as complete.
#include "engine/ItemListing.h"
#include "remote/RemoteFiles.h"
#include "remote/SftpConnection.h"

#include "support/SshServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

using namespace remote;

class TestSftpListing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void theWalkSeesTheFolderAsItStands();
    void aListingCutOffFails();

private:
    std::shared_ptr<SftpConnection> connection();
    // Makes count empty files e0... in the server's folder rel.
    void fill(const QString &rel, int count);
    // Every path below the remote folder rel as the walk of a copy folder finds it.
    QSet<QByteArray> walked(const QString &rel);

    QTemporaryDir home;
    std::unique_ptr<SshServer> server;
};

void TestSftpListing::initTestCase()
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

std::shared_ptr<SftpConnection> TestSftpListing::connection()
{
    QString sentence;
    auto c = SftpConnection::open(server->url(), SftpAccess{server->identityFile()}, nullptr, &sentence);
    if (!c)
        qWarning("open failed: %s", qPrintable(sentence));
    return c;
}

void TestSftpListing::fill(const QString &rel, int count)
{
    QVERIFY(QDir().mkpath(server->remoteFolder() + '/' + rel));
    for (int i = 0; i < count; ++i)
        QVERIFY(QFile(server->remoteFolder() + QStringLiteral("/%1/e%2").arg(rel).arg(i)).open(QIODevice::WriteOnly));
}

QSet<QByteArray> TestSftpListing::walked(const QString &rel)
{
    SftpAccess access{server->identityFile()};
    QString sentence;
    const auto link = ServerLink::connect(server->url(), access, &sentence);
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

void TestSftpListing::theWalkSeesTheFolderAsItStands()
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

void TestSftpListing::aListingCutOffFails()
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

QTEST_GUILESS_MAIN(TestSftpListing)
#include "tst_sftplisting.moc"
