// The file-system layer's own contracts where a mistake would lead a pass out of its folders or hide
// why it failed.
#include "support/TestSupport.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    // A sub-folder is opened only as itself: a link standing at its name, to a folder or not, is not
    // followed; the root a user chose is, links and all.
    void subFoldersNeverThroughLinks()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/real")));
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("outside"))));
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("outside")), root + QStringLiteral("/link")));
        writeFile(root + QStringLiteral("/file"), "x");
        QVERIFY(QFile::link(root, tmp.filePath(QStringLiteral("rootLink"))));

        const fs::Dir dir = fs::openFolder(fs::encodePath(tmp.filePath(QStringLiteral("rootLink"))));
        QVERIFY(dir.isOpen());
        QVERIFY(fs::openFolderAt(dir, "real", fs::Follow::Never).isOpen());
        QVERIFY(!fs::openFolderAt(dir, "link", fs::Follow::Never).isOpen());
        QVERIFY(!fs::openFolderAt(dir, "file", fs::Follow::Never).isOpen());
        QVERIFY(!fs::openFolderAt(dir, "missing", fs::Follow::Never).isOpen());
        QCOMPARE(fs::lastFailure(), fs::Failure::NotFound);
        QVERIFY(!fs::openFolderAt(dir, "", fs::Follow::Never).isOpen());
        QVERIFY(!fs::openFolder(fs::encodePath(root + QStringLiteral("/file"))).isOpen());
    }

    void failuresNamed()
    {
        QTemporaryDir tmp;
        QVERIFY(!fs::openFolder(fs::encodePath(tmp.filePath(QStringLiteral("none")))).isOpen());
        QCOMPARE(fs::lastFailure(), fs::Failure::NotFound);
        QVERIFY(!fs::lastFailureText().isEmpty());
        const QString longName(300, QLatin1Char('n'));
        QVERIFY(!fs::openFolder(fs::encodePath(tmp.filePath(longName))).isOpen());
        QCOMPARE(fs::lastFailure(), fs::Failure::NameTooLong);
    }

    // The status never tells a file readable that the system's own access check refuses, for root and
    // for an unprivileged user alike (modes where the owner's bits and the others' disagree among
    // them); the files their reader owns and may read it tells readable without asking.
    void statusNeverClaimsWhatTheSystemRefuses()
    {
        SharedTempDir box;
        QVERIFY(box.isValid());
        struct Case {
            const char *name;
            uid_t owner;
            mode_t mode;
        };
        const Case cases[] = {{"rootNone", 0, 0}, {"rootOthers", 0, 0604}, {"rootGroup", 0, 0640},
                              {"userNone", 65534, 0}, {"userOthersOnly", 65534, 0044}, {"userOwn", 65534, 0400},
                              {"userWriteOnly", 65534, 0200}};
        for (const Case &c : cases) {
            const QByteArray path = QFile::encodeName(box.filePath(QLatin1String(c.name)));
            writeFile(box.filePath(QLatin1String(c.name)), "x");
            QVERIFY(::chown(path.constData(), c.owner, c.owner) == 0 || ::geteuid() != 0);
            QVERIFY(::chmod(path.constData(), c.mode) == 0);
        }
        const fs::Dir dir = fs::openFolder(fs::encodePath(box.path()));
        QVERIFY(dir.isOpen());
        const bool byModes = fs::accessByModes(dir);
        const auto check = [&](const char *as) {
            const fs::Reader reader = fs::currentReader();
            QCOMPARE(reader.uid, qint64(::geteuid()));
            for (const Case &c : cases) {
                fs::Status st;
                QVERIFY(fs::statAt(dir, c.name, fs::Follow::Never, st));
                const bool surely = fs::surelyReadable(reader, st);
                QVERIFY2(!surely || fs::readableAt(dir, c.name), (QByteArray(as) + ' ' + c.name).constData());
                if (byModes && qint64(st.uid) == reader.uid && (st.mode & 0400))
                    QVERIFY2(surely, c.name);
            }
        };
        check("as this user");
        if (::geteuid() != 0)
            return;
        QVERIFY(::seteuid(65534) == 0);
        const auto back = qScopeGuard([]() { ::seteuid(0); });
        QVERIFY(!fs::currentReader().readsAll);
        check("as 65534");
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
