/*
 * Runs removeTree against real folders, links and mounts inside a temporary directory, then checks
 * both what is gone and what survived. One data-driven test builds each layout beside an "outside"
 * folder and expects success with that folder untouched. The other two mount file systems and
 * expect a false result, with whatever could not or must not be removed still in place. Where the
 * system refuses a tmpfs mount, those two skip instead of failing.
 */
#include "engine/RemoveTree.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>

// Removal that must never reach through a link: the trees below hold links to an "outside" folder,
// whose content has to survive every removal.
class TestRemoveTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void removesWithoutFollowingLinks_data();
    void removesWithoutFollowingLinks();
    void readOnlyTreeStaysAndReportsFailure();
    void mountBelowIsNeverEntered();
};

// A dangling link fails exists(), which follows links, so isSymLink() is asked as well. Without
// it, a link left behind with no target would pass as removed.
static bool standing(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void TestRemoveTree::removesWithoutFollowingLinks_data()
{
    QTest::addColumn<QString>("layout"); // what is built at <tmp>/item
    QTest::addColumn<QString>("argument"); // path handed to removeTree, relative to <tmp>
    QTest::newRow("plain file") << "file" << "item";
    QTest::newRow("empty folder") << "emptydir" << "item";
    QTest::newRow("tree with hidden entries") << "tree" << "item";
    QTest::newRow("link to file") << "filelink" << "item";
    QTest::newRow("link to folder") << "dirlink" << "item";
    // With the slash, the system resolves the path to the folder behind the link, so this row
    // checks that the link goes and the folder's content does not.
    QTest::newRow("link to folder, trailing slash") << "dirlink" << "item/";
    QTest::newRow("dangling link") << "dangling" << "item";
    QTest::newRow("tree holding links outside") << "treewithlinks" << "item";
    // An absent item counts as success, since every row shares the same checks and expects true.
    QTest::newRow("nothing there") << "none" << "item";
}

void TestRemoveTree::removesWithoutFollowingLinks()
{
    QFETCH(QString, layout);
    QFETCH(QString, argument);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString outside = tmp.filePath("outside");
    writeFile(outside + "/keep.txt", "precious");
    writeFile(outside + "/sub/deep.txt", "precious too");
    const QString item = tmp.filePath("item");

    if (layout == "file") {
        writeFile(item, "x");
    } else if (layout == "emptydir") {
        QVERIFY(QDir().mkpath(item));
    } else if (layout == "tree") {
        writeFile(item + "/a.txt", "a");
        writeFile(item + "/.hidden/b.txt", "b");
        writeFile(item + "/c/d/e.txt", "e");
    } else if (layout == "filelink") {
        QVERIFY(QFile::link(outside + "/keep.txt", item));
    } else if (layout == "dirlink") {
        QVERIFY(QFile::link(outside, item));
    } else if (layout == "dangling") {
        QVERIFY(QFile::link(tmp.filePath("gone"), item));
    } else if (layout == "treewithlinks") {
        writeFile(item + "/own.txt", "own");
        QVERIFY(QDir().mkpath(item + "/nested"));
        QVERIFY(QFile::link(outside, item + "/nested/toOutside"));
        // Resolved from item/nested, the two steps up lead to the temporary directory, so this
        // points at outside/sub.
        QVERIFY(QFile::link("../../outside/sub", item + "/nested/relative"));
        QVERIFY(QFile::link(outside + "/keep.txt", item + "/fileLink"));
    }

    QVERIFY(removeTree(tmp.filePath(argument)));
    QVERIFY(!standing(item));
    // The two entries are keep.txt and sub.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    QVERIFY(QFileInfo::exists(outside + "/keep.txt"));
    QVERIFY(QFileInfo::exists(outside + "/sub/deep.txt"));
}

// Nothing can be removed from a read-only mount: the result says so and the tree is whole.
void TestRemoveTree::readOnlyTreeStaysAndReportsFailure()
{
    QTemporaryDir tmp;
    const QString mnt = tmp.filePath("ro");
    QVERIFY(QDir().mkpath(mnt));
    if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here");
    writeFile(mnt + "/tree/a.txt", "a");
    writeFile(mnt + "/tree/sub/b.txt", "b");
    // A read-only mount refuses changes even to root, which permission bits would not. The files
    // are written before this point because nothing can be created afterwards.
    const bool readOnly = ::mount("tmpfs", QFile::encodeName(mnt).constData(), nullptr,
                                  MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    if (readOnly) {
        // The argument lies inside the mount, so the failure comes from the read-only state and
        // not from being a mount point.
        QVERIFY(!removeTree(mnt + "/tree"));
        QVERIFY(QFileInfo::exists(mnt + "/tree/a.txt"));
        QVERIFY(QFileInfo::exists(mnt + "/tree/sub/b.txt"));
    }
    ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH);
    // QSKIP returns from the test, so it waits until the mount is detached.
    if (!readOnly)
        QSKIP("cannot remount read-only here");
}

// A file system mounted below the tree (a tmpfs, and a bind mount of a folder of the same file system)
// is neither entered nor removed; the folders on the way to it stay, everything else goes.
void TestRemoveTree::mountBelowIsNeverEntered()
{
    QTemporaryDir tmp;
    const QString tree = tmp.filePath("tree");
    const QString bound = tmp.filePath("bound");
    writeFile(bound + "/kept.txt", "bound");
    writeFile(tree + "/own.txt", "own");
    writeFile(tree + "/side/x.txt", "x");
    const QString mnt = tree + "/a/tmpfs";
    const QString bind = tree + "/b/bind";
    QVERIFY(QDir().mkpath(mnt));
    QVERIFY(QDir().mkpath(bind));
    if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP("cannot mount a tmpfs here");
    // Declared after tmp, the guard runs before tmp is destroyed, so the mounts are detached
    // before the directory is deleted. If the bind mount was never made, its umount2 just fails
    // and the result is ignored.
    const auto unmount = qScopeGuard([&]() {
        ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH);
        ::umount2(QFile::encodeName(bind).constData(), MNT_DETACH);
    });
    writeFile(mnt + "/mounted.txt", "mounted");
    // A bind mount keeps the device number of its file system, so comparing device numbers alone
    // would not reveal this one.
    QVERIFY(::mount(QFile::encodeName(bound).constData(), QFile::encodeName(bind).constData(), nullptr, MS_BIND,
                    nullptr) == 0);

    QVERIFY(!removeTree(tree));
    QVERIFY(QFileInfo::exists(mnt + "/mounted.txt"));
    QVERIFY(QFileInfo::exists(bound + "/kept.txt"));
    // Read through the mount point, this also shows that the bind mount is still attached.
    QVERIFY(QFileInfo::exists(bind + "/kept.txt"));
    QVERIFY(!standing(tree + "/own.txt"));
    QVERIFY(!standing(tree + "/side"));
    // A mount point itself is left too.
    QVERIFY(!removeTree(mnt));
    QVERIFY(QFileInfo::exists(mnt + "/mounted.txt"));
}

// The guiless main needs no display. The moc output is included below because the Q_OBJECT class
// is declared in a source file.
QTEST_GUILESS_MAIN(TestRemoveTree)
#include "tst_removetree.moc"
