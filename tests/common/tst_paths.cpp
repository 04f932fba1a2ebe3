/*
 * Checks the path helpers in two ways: as pure text, and against real folders, files and links.
 * The containment table holds paths that need not exist, so it pins down how isInside compares
 * strings, and isNested is derived from the same rows. The other two tests build small trees in a
 * temporary folder, because isDir, isFile and resolvedPath answer from what is on the disk.
 */
#include "support/TestSupport.h"

#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    // One table for both tests: isNested must be isInside in either direction.
    void containment_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<bool>("aHoldsB");
        QTest::addColumn<bool>("bHoldsA");
        // A folder ends at a slash, not at a shared beginning: "D:/data2/x" starts with "D:/data",
        // yet the next character is "2", so neither path holds the other.
        QTest::newRow("sibling sharing a prefix") << "D:/data" << "D:/data2/x" << true << false << false;
        QTest::newRow("child") << "D:/data" << "D:/data/x" << true << true << false;
        // A folder counts as inside itself, so both directions are true, and a trailing slash in
        // the next row makes no difference.
        QTest::newRow("same folder") << "D:/data" << "D:/data" << true << true << true;
        QTest::newRow("same with trailing slash") << "D:/data" << "D:/data/" << true << true << true;
        QTest::newRow("case ignored") << "D:/Data" << "d:/data/sub" << true << true << false;
        QTest::newRow("case counts") << "D:/Data" << "d:/data/sub" << false << false << false;
        QTest::newRow("chinese case-free") << "D:/文件" << "D:/文件/子" << false << true << false;
        QTest::newRow("different folders") << "D:/a" << "D:/b" << true << false << false;
        QTest::newRow("backslash is not slash") << "D:\\a" << "D:/a" << true << false << false;
        QTest::newRow("backslash child") << "D:/a" << "D:/a\\b" << true << false << false;
        // The comparison is textual: "D:/a/../b" begins with "D:/a/" and counts as inside,
        // although it names "D:/b". Callers who need the real place use the resolved form.
        QTest::newRow("dots not collapsed") << "D:/a" << "D:/a/../b" << true << true << false;
        QTest::newRow("root holds all") << "/" << "/home/x" << true << true << false;
        QTest::newRow("empty is root") << "" << "/x" << true << true << false;
        QTest::newRow("relative never inside absolute") << "a" << "/a/b" << true << false << false;
    }
    void containment()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, ignoreCase);
        QFETCH(bool, aHoldsB);
        QFETCH(bool, bHoldsA);
        QCOMPARE(isInside(a, b, ignoreCase), aHoldsB);
        QCOMPARE(isInside(b, a, ignoreCase), bHoldsA);
        // Nesting is symmetric, so both argument orders must give the same answer, true as soon as
        // either path holds the other.
        QCOMPARE(isNested(a, b, ignoreCase), aHoldsB || bHoldsA);
        QCOMPARE(isNested(b, a, ignoreCase), aHoldsB || bHoldsA);
    }

    void existence()
    {
        QTemporaryDir dir;
        const QString file = writeFile(dir.filePath(QStringLiteral("f.txt")), "x");
        QVERIFY(QFile::link(file, dir.filePath(QStringLiteral("link"))));
        // The target "gone" is never created, so this link exists while what it points to does
        // not; isFile must judge the target.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
        QVERIFY(isDir(dir.path()));
        QVERIFY(!isFile(dir.path()));
        QVERIFY(isFile(file));
        QVERIFY(!isDir(file));
        QVERIFY(isFile(dir.filePath(QStringLiteral("link"))));
        QVERIFY(!isFile(dir.filePath(QStringLiteral("dangling"))));
        QVERIFY(!isDir(dir.filePath(QStringLiteral("missing"))));
        QVERIFY(!isFile(QString()));
        // The empty path is not the current folder.
        QVERIFY(!isDir(QString()));
    }

    // Links on the way resolve, also below a part that does not exist yet; nesting counts the
    // paths as written or as resolved.
    void resolvedNesting()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.filePath("src/sub")));
        QVERIFY(QDir().mkpath(tmp.filePath("other")));
        QVERIFY(QFile::link(tmp.filePath("src/sub"), tmp.filePath("toSub")));
        // The temporary folder may itself be reached through a link. Taking the canonical path
        // here keeps the expected values comparable with fully resolved results.
        const QString src = QFileInfo(tmp.filePath("src")).canonicalFilePath();
        QCOMPARE(resolvedPath(tmp.filePath("toSub")), src + "/sub");
        QCOMPARE(resolvedPath(tmp.filePath("toSub/not/yet")), src + "/sub/not/yet");
        QCOMPARE(resolvedPath(tmp.filePath("other/../src")), src);
        QCOMPARE(resolvedPath(QString()), QString());
        // A missing folder named as a drive is not one: the walk up goes past it.
        QCOMPARE(resolvedPath(tmp.filePath("toSub/sftp:/me@nas/v")), src + "/sub/sftp:/me@nas/v");
        // As written, "toSub" and "src" are siblings; resolved, the first becomes "src/sub" and
        // lies inside the second. The last check of this test shows that plain isNested misses
        // this.
        QVERIFY(isNestedResolved(tmp.filePath("toSub"), tmp.filePath("src"), true));
        QVERIFY(isNestedResolved(tmp.filePath("other/../src/x"), tmp.filePath("src"), true));
        QVERIFY(!isNestedResolved(tmp.filePath("other"), tmp.filePath("toSub"), true));
        QVERIFY(!isNested(tmp.filePath("toSub"), tmp.filePath("src"), true));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
