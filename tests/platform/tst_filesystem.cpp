// The file-system layer's own contracts where a mistake would lead a pass out of its folders or hide
// why it failed.
#include "support/TestSupport.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
