// The filtered walk of a source tree: the filter built from the settings, both lists of one walk,
// young entries, link loops and the stamps of a path.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/Copying.h"
#include "engine/Listing.h"
#include "engine/ListingByPath.h"
#include "engine/ScanFilter.h"
#include "engine/FileStamp.h"

#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests what a filtered walk of a source tree lists, in which order, and how it flags entries it
// cannot follow or read. One tree under src, built once, serves the table of filter settings; the
// tests of links, age and access rights build trees of their own. Paths are mostly compared
// through relative(), which cuts off the root and its slash and sorts, so those comparisons say
// nothing about order. Order is checked separately, against the two single listings and against a
// simple recursive walk. Files count as young until the mock clock is moved on, so trees walked
// with an active filter are aged first.
QStringList relative(const QStringList &paths, const QString &root)
{
    QStringList out;
    for (const QString &p : paths)
        out.append(p.mid(root.size() + 1));
    out.sort();
    return out;
}

// Starts from default settings and lets the caller change them, so a row states only what differs
// from the defaults.
TaskRecord taskWith(const std::function<void(TaskSetting &)> &change)
{
    TaskRecord t;
    change(t.setting);
    return t;
}

} // namespace

class TestListing : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

    // Holds src and, beside it, the folders that single tests add, such as wide, young and loop.
    // None of them may go inside src, or the expected lists of walk() would no longer fit.
    QTemporaryDir tmp;
    QString src;

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        src = tmp.path() + QStringLiteral("/src");
        // The names cover the cases the filter tells apart: a suffix in mixed case, jpeg beside
        // jpg, no suffix, a shortcut, a hidden file, and a plain file inside a hidden folder.
        for (const char *name : {"a.Png", "b.jpg", "c.jpeg", "noext", "d.txt", "e.lnk", ".hid.txt", "sub/f.txt",
                                 "sub/.hdir/g.txt", "sub/deep/h.txt", "excl/i.txt"})
            writeFile(src + QLatin1Char('/') + QLatin1String(name), "x");
        // Entries younger than two seconds are left to a later pass.
        clock.letFilesAge();
    }

    void suffixSettings()
    {
        const ScanFilter admit = makeScanFilter(taskWith([](TaskSetting &s) {
            s.admit = {true, QStringLiteral(" JPG  png ")};
        }));
        // The text is split at blanks, empty parts are dropped and the rest is put in lower case,
        // so " JPG  png " gives exactly two suffixes.
        QCOMPARE(admit.admitExts, QStringList({"jpg", "png"}));
        QVERIFY(admit.excludeExts.isEmpty());
        QVERIFY(admit.active);

        const ScanFilter lnkOnly = makeScanFilter(taskWith([](TaskSetting &s) {
            s.exclude.enable = true;
            s.exclude.ext = QStringLiteral("  ");
            s.exclude.lnk = true;
        }));
        // Shortcuts are their own kind, so that what they leave out is counted apart from the suffixes.
        QVERIFY(lnkOnly.excludeExts.isEmpty());
        QVERIFY(lnkOnly.excludeShortcuts);

        // A default-constructed filter is the inactive one; other tests pass it to have everything
        // listed.
        const ScanFilter inactive;
        QVERIFY(!inactive.active);
    }

    void walk_data()
    {
        QTest::addColumn<TaskRecord>("task");
        // False makes walk() ignore the task's settings and use a default-constructed filter.
        QTest::addColumn<bool>("active");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("dirs");

        // sub/.hdir is missing because the default settings leave hidden folders out, and
        // sub/.hdir/g.txt goes with it.
        const QStringList allDirs{"excl", "sub", "sub/deep"};
        QTest::newRow("defaults: hidden and lnk out")
            << TaskRecord() << true
            << QStringList{"a.Png", "b.jpg", "c.jpeg", "d.txt", "excl/i.txt", "noext", "sub/deep/h.txt", "sub/f.txt"}
            << allDirs;
        // a.Png is admitted although its suffix is in mixed case, while c.jpeg is not, because
        // suffixes are compared whole. Folders are listed even when no file in them is admitted.
        QTest::newRow("admit JPG  png") << taskWith([](TaskSetting &s) {
            s.admit = {true, QStringLiteral("JPG  png")};
        }) << true << QStringList{"a.Png", "b.jpg"} << allDirs;
        // An admit list that is on but blank also switches off the exclude suffixes: the txt files
        // stay, and so does e.lnk. Hidden entries are still left out.
        QTest::newRow("blank admit: no suffix test at all") << taskWith([](TaskSetting &s) {
            s.admit = {true, QStringLiteral("   ")};
            s.exclude.ext = QStringLiteral("txt");
        }) << true << QStringList{"a.Png", "b.jpg", "c.jpeg", "d.txt", "e.lnk", "excl/i.txt", "noext", "sub/deep/h.txt",
                                  "sub/f.txt"}
          << allDirs;
        // The suffix is given in upper case and still removes all txt files. excl, sub and
        // sub/deep then hold no listed file but remain in the list of folders.
        QTest::newRow("exclude txt") << taskWith([](TaskSetting &s) {
            s.exclude.ext = QStringLiteral("TXT");
        }) << true << QStringList{"a.Png", "b.jpg", "c.jpeg", "noext"} << allDirs;
        // With the exclusion off, e.lnk comes back. Hidden files stay out, and sub limits the walk
        // to the files directly in the root, so no folder is listed.
        QTest::newRow("exclude off, hide and sub still apply") << taskWith([](TaskSetting &s) {
            s.exclude.enable = false;
            s.exclude.sub = true;
        }) << true << QStringList{"a.Png", "b.jpg", "c.jpeg", "d.txt", "e.lnk", "noext"} << QStringList();
        QTest::newRow("excluded paths, exact text only") << taskWith([this](TaskSetting &s) {
            s.exclude.enable = false;
            // Only the first two entries take effect. SUB differs in letter case, //noext has a
            // doubled slash, and "other" is not a kind that excludes anything, so sub and noext
            // stay listed. The folder excl takes excl/i.txt with it.
            s.exclPaths = {{QStringLiteral("dir"), src + QStringLiteral("/excl")},
                           {QStringLiteral("file"), src + QStringLiteral("/d.txt")},
                           {QStringLiteral("dir"), src + QStringLiteral("/SUB")},
                           {QStringLiteral("file"), src + QStringLiteral("//noext")},
                           {QStringLiteral("other"), src + QStringLiteral("/sub")}};
        }) << true << QStringList{"a.Png", "b.jpg", "c.jpeg", "e.lnk", "noext", "sub/deep/h.txt", "sub/f.txt"}
          << QStringList{"sub", "sub/deep"};
        QTest::newRow("inactive filter lists everything")
            << TaskRecord() << false
            << QStringList{".hid.txt", "a.Png", "b.jpg", "c.jpeg", "d.txt", "e.lnk", "excl/i.txt", "noext",
                           "sub/.hdir/g.txt", "sub/deep/h.txt", "sub/f.txt"}
            << QStringList{"excl", "sub", "sub/.hdir", "sub/deep"};
    }

    void walk()
    {
        QFETCH(TaskRecord, task);
        QFETCH(bool, active);
        QFETCH(QStringList, files);
        QFETCH(QStringList, dirs);
        const ScanFilter filter = active ? makeScanFilter(task) : ScanFilter();
        const SourceTree tree = walkTree(src, filter);
        const QStringList listedFiles = tree.filePaths();
        const QStringList listedDirs = tree.dirPaths();
        // Sorting happens in relative(), so the expected lists in the table must be written in
        // sorted order too.
        QCOMPARE(relative(listedFiles, src), files);
        QCOMPARE(relative(listedDirs, src), dirs);
        // The one walk gives exactly what the two separate listings give, in the same order.
        QCOMPARE(listedFiles, listFiles(src, filter));
        QCOMPARE(listedDirs, listDirs(src, filter));
        // The per-path test of a directory says what the walk did with it.
        for (const QString &d : {"excl", "sub", "sub/.hdir", "sub/deep"})
            QVERIFY2(isExcludedDir(src + QLatin1Char('/') + d, filter) == !dirs.contains(d), qPrintable(d));
        // Both sides are numbers of entries in the tree: looking up the path of the i-th file must
        // lead back to the very entry the list of files names.
        for (size_t i = 0; i < tree.files().size(); ++i)
            QCOMPARE(tree.findPath(listedFiles.at(qsizetype(i))), tree.files()[i]);
        // Files directly in the folder come first, then those of each directory in walk order.
        int lastDir = -1;
        // The root is not among the listed folders, so indexOf gives -1 for files directly in it,
        // which is also the starting value. After that the number of the parent folder may stay or
        // rise but not fall, so a file of excl listed after one of sub would fail.
        for (const QString &f : listedFiles) {
            const int dir = int(listedDirs.indexOf(f.left(f.lastIndexOf(QLatin1Char('/')))));
            QVERIFY2(dir >= lastDir, qPrintable(f));
            lastDir = dir;
        }
    }

    void manyFoldersWithLinksListInWalkOrder()
    {
        // Wide and deep enough to be read on several threads, with links that reach real folders
        // of the tree before or after the walk meets them on their own.
        const QString root = tmp.path() + QStringLiteral("/wide");
        // Gives 30 top.txt files and 120 numbered ones, f0 to f119, so 150 real files in 150
        // folders.
        for (int i = 0; i < 30; ++i) {
            for (int j = 0; j < 4; ++j)
                writeFile(root + QStringLiteral("/d%1/e%2/f%3.txt").arg(i).arg(j).arg(i * 4 + j), "x");
            writeFile(root + QStringLiteral("/d%1/top.txt").arg(i), "t");
        }
        // Ten links, from d0, d3 up to d27. Each target has a number that leaves 2 when divided by
        // 3 (d0 leads to d5, d27 to d14), so no target holds such a link itself and every link
        // adds one level only. Some targets come later in the walk than their link, some earlier.
        for (int i = 0; i < 30; i += 3)
            QVERIFY(QFile::link(root + QStringLiteral("/d%1").arg((i * 7 + 5) % 30),
                                root + QStringLiteral("/d%1/link").arg(i)));
        // Leads back to the root from two levels down. The root is an ancestor there, so this link
        // must not be followed.
        QVERIFY(QFile::link(root, root + QStringLiteral("/d4/e1/up")));

        // The walk as defined one entry at a time: every real folder under its own path, a link
        // followed unless it leads to a folder on its own way down.
        QStringList files, dirs;
        // The chain of ancestors is passed by value, so each branch has its own: a folder met in
        // one branch can be met again in another, and only a folder on the way down to itself is
        // refused. Canonical paths are compared, since a link has a different path from the folder
        // it leads to.
        std::function<void(const QString &, QStringList)> oneByOne = [&](const QString &dir, QStringList above) {
            above.append(QFileInfo(dir).canonicalFilePath());
            QStringList subs;
            for (const QString &name : listEntries(dir)) {
                const QFileInfo info(dir + QLatin1Char('/') + name);
                // A link to an ancestor fails this test and is no file either, so it drops out of
                // both lists.
                if (info.isDir() && !above.contains(info.canonicalFilePath()))
                    subs.append(info.filePath());
                else if (info.isFile())
                    files.append(info.filePath());
            }
            // Subfolders wait until all entries of the folder have been seen, which puts its own
            // files ahead of those below it. Each folder is noted before its contents.
            for (const QString &sub : std::as_const(subs)) {
                dirs.append(sub);
                oneByOne(sub, above);
            }
        };
        oneByOne(root, {});
        const SourceTree listing = walkTree(root, ScanFilter());
        // Compared without sorting, because the order of the walk is part of what is tested.
        QCOMPARE(listing.dirPaths(), dirs);
        QCOMPARE(listing.filePaths(), files);
        // The real files alone make 150. Each of the ten links adds the 5 files of its target,
        // which brings the total to 200, so this fails if links are not followed.
        QVERIFY(listing.filePaths().size() > 150);
    }

    void youngEntriesWaitForALaterPass()
    {
        MockClock fresh; // time as the file sees it, not moved on yet
        const QString dir = tmp.path() + QStringLiteral("/young");
        const QString file = writeFile(dir + QStringLiteral("/new.txt"), "x");
        const ScanFilter filter = makeScanFilter(TaskRecord());
        QVERIFY(isTransientFile(file));
        QVERIFY(isTransientDir(dir));
        // The folder was made a moment ago as well, yet it is the walk's root; what matters here
        // is that its young file is not listed.
        QVERIFY(listFiles(dir, filter).isEmpty());
        // A path that does not exist counts as young, so a file that vanishes is treated like one
        // that is not ready.
        QVERIFY(isTransientFile(dir + QStringLiteral("/missing.txt")));
        fresh.letFilesAge();
        QVERIFY(!isTransientFile(file));
        QVERIFY(!isTransientDir(dir));
        QVERIFY(isTransientDir(file)); // no directory at all
        QCOMPARE(listFiles(dir, filter), QStringList{file});
    }

    void linkLoopsEndAndEachDirectoryIsWalkedOnce()
    {
        const QString root = tmp.path() + QStringLiteral("/loop");
        writeFile(root + QStringLiteral("/a/x.txt"), "x");
        writeFile(root + QStringLiteral("/b/y.txt"), "y");
        QVERIFY(QFile::link(root, root + QStringLiteral("/a/back")));
        QVERIFY(QFile::link(root + QStringLiteral("/b"), root + QStringLiteral("/a/toB")));
        clock.letFilesAge();

        // The link back to the root is not walked; the one to b is, and b under its own name too.
        const SourceTree listing = walkTree(root, ScanFilter());
        const QStringList files = listing.filePaths();
        QCOMPARE(files.size(), 3);
        QCOMPARE(listing.dirs().size(), size_t(3));
        QCOMPARE(files.filter(QStringLiteral("x.txt")).size(), 1);
        QCOMPARE(files.filter(QStringLiteral("y.txt")).size(), 2);

        const QString copy = tmp.path() + QStringLiteral("/loopcopy");
        std::atomic<bool> stop{false};
        copyTree(listing, root, copy, stop);
        // Walking the copy gives the same three files, so the file reached through the link
        // arrived as well and the link to the root brought nothing extra.
        QCOMPARE(walkTree(copy, ScanFilter()).files().size(), size_t(3));
    }

    // Links: every real folder under its own path, links of the pass's user or root followed, a link
    // of another user not followed (and reported), loops ended by the chain of ancestors, and the
    // copy, version and data folders never entered by any path.
    void linksAndFencedFolders_data()
    {
        // Written as link->target, with both names taken inside the source. A target of "." means
        // the source itself and "copy" the copy folder beside it; copy-inside has no arrow and
        // makes no link.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("notBackedUp");
        QTest::newRow("real folder behind a link to it")
            << "alias->real" << QStringList{"alias", "real"} << QStringList{"alias/f.txt", "real/f.txt"} << QStringList();
        QTest::newRow("link to an ancestor") << "real/up->." << QStringList{"real"} << QStringList{"real/f.txt"}
                                             << QStringList();
        // Such a link resolves to nothing, so it is neither a folder nor a file and appears in no
        // list.
        QTest::newRow("link to itself") << "self->self" << QStringList{"real"} << QStringList{"real/f.txt"}
                                        << QStringList();
        QTest::newRow("link into the copy folder") << "tocopy->copy" << QStringList{"real"} << QStringList{"real/f.txt"}
                                                   << QStringList();
        QTest::newRow("copy folder inside the source") << "copy-inside" << QStringList{"real"}
                                                       << QStringList{"real/f.txt"} << QStringList();
        // The link itself is listed as a folder, but nothing below it is, and it is reported as
        // not backed up.
        QTest::newRow("link of another user") << "foreign->real" << QStringList{"foreign", "real"}
                                              << QStringList{"real/f.txt"} << QStringList{"foreign"};
    }

    void linksAndFencedFolders()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, dirs);
        QFETCH(QStringList, files);
        QFETCH(QStringList, notBackedUp);
        QTemporaryDir box;
        const QString root = box.path() + QStringLiteral("/src");
        QString copy = box.path() + QStringLiteral("/copy");
        writeFile(root + QStringLiteral("/real/f.txt"), "f");
        writeFile(copy + QStringLiteral("/old.txt"), "copy");
        // Without an arrow the name is the whole text and the target is empty, which is how
        // copy-inside passes through here.
        const QString name = layout.section(QStringLiteral("->"), 0, 0);
        const QString target = layout.section(QStringLiteral("->"), 1, 1);
        if (layout == QLatin1String("copy-inside")) {
            // The variable changes too, because the fence given to the walk below is built from
            // it.
            copy = root + QStringLiteral("/copy");
            writeFile(copy + QStringLiteral("/old.txt"), "copy");
        } else if (target == QLatin1String("copy")) {
            QVERIFY(QFile::link(box.path() + QStringLiteral("/copy"), root + QLatin1Char('/') + name));
        } else {
            QVERIFY(QFile::link(target == QLatin1String(".") ? root : root + QLatin1Char('/') + target,
                                root + QLatin1Char('/') + name));
        }
        if (name == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give a link to another user");
            // lchown changes the owner of the link and not of the folder it leads to, so real
            // keeps its owner and is walked as usual.
            QVERIFY(::lchown(QFile::encodeName(root + QStringLiteral("/foreign")).constData(), 65534, 65534) == 0);
        }
        clock.letFilesAge();
        const SourceTree tree = walkTree(root, ScanFilter(), nullptr, FencedFolders::of({copy}));
        QCOMPARE(relative(tree.dirPaths(), root), dirs);
        QCOMPARE(relative(tree.filePaths(), root), files);
        QStringList skipped;
        for (qint32 i = 0; i < tree.entryCount(); ++i) {
            if (tree.entry(i).flags & (entryflag::ForeignLink | entryflag::Unlistable | entryflag::Unreadable))
                skipped.append(tree.path(i));
        }
        // Empty for all rows but the foreign one: links dropped for a loop or a fenced folder must
        // not be flagged as something that failed.
        QCOMPARE(relative(skipped, root), notBackedUp);
        // What lies below a link that was not followed is kept in the copy.
        for (const QString &s : notBackedUp)
            QVERIFY(tree.keeps(root + QLatin1Char('/') + s + QStringLiteral("/f.txt"), false));
    }

    // A folder the pass cannot list and a file it cannot read are entries of the walk, flagged, not
    // dropped (the pass runs as an unprivileged user, for whom the modes count): its own file without
    // its owner's read bit too, which others could read.
    void unreadableEntriesAreKeptApart()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to walk as another user");
        // The walk runs under another user id, which has to be able to enter this folder; one made
        // by QTemporaryDir is open to its owner alone.
        SharedTempDir box;
        const QString root = box.path() + QStringLiteral("/src");
        writeFile(root + QStringLiteral("/locked/inner.txt"), "i");
        writeFile(root + QStringLiteral("/secret.txt"), "s");
        writeFile(root + QStringLiteral("/open.txt"), "o");
        writeFile(root + QStringLiteral("/own.txt"), "w");
        writeFile(root + QStringLiteral("/ownLocked.txt"), "l");
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0) == 0);
        QVERIFY(::chmod(QFile::encodeName(root + QStringLiteral("/secret.txt")).constData(), 0) == 0);
        // Both files belong to the user who walks. 0400 lets the owner read; 0044 lets group and
        // others read but not the owner, and for the owner only the owner's bits count.
        for (const auto &[name, mode] : {std::pair{"/own.txt", 0400}, std::pair{"/ownLocked.txt", 0044}}) {
            const QByteArray path = QFile::encodeName(root + QLatin1String(name));
            QVERIFY(::chown(path.constData(), 65534, 65534) == 0 && ::chmod(path.constData(), mode_t(mode)) == 0);
        }
        // Runs on every way out, also when a check fails midway. The user id must go back first,
        // since only root or the owner may change the mode of locked, and an open mode lets the
        // folder be cleared away.
        const auto restore = qScopeGuard([&]() {
            ::seteuid(0);
            ::chmod(QFile::encodeName(root + QStringLiteral("/locked")).constData(), 0755);
        });
        clock.letFilesAge();
        // Only the effective id changes, so the process can return to root afterwards. Root itself
        // would pass over the modes and see nothing as unreadable.
        QVERIFY(::seteuid(65534) == 0);
        const SourceTree tree = walkTree(root, makeScanFilter(TaskRecord()));
        QVERIFY(::seteuid(0) == 0);
        QStringList files = relative(tree.filePaths(), root);
        files.sort();
        QCOMPARE(files, QStringList({"open.txt", "own.txt", "ownLocked.txt", "secret.txt"}));
        QCOMPARE(tree.entry(tree.findPath(root + QStringLiteral("/secret.txt"))).flags, entryflag::Unreadable);
        QCOMPARE(tree.entry(tree.findPath(root + QStringLiteral("/ownLocked.txt"))).flags, entryflag::Unreadable);
        QCOMPARE(tree.entry(tree.findPath(root + QStringLiteral("/own.txt"))).flags, quint8(0));
        // The folder is an entry although its contents are unknown; inner.txt is in no list.
        QCOMPARE(tree.entry(tree.findPath(root + QStringLiteral("/locked"))).flags, entryflag::Unlistable);
        QCOMPARE(tree.entry(tree.findPath(root + QStringLiteral("/open.txt"))).flags, quint8(0));
        // The walk never saw inner.txt, but it lies below a folder that could not be listed, so
        // its absence proves nothing and its copy must stay. gone.txt is missing from a root that
        // was listed in full, so it is not kept.
        QVERIFY(tree.keeps(root + QStringLiteral("/locked/inner.txt"), false));
        QVERIFY(tree.keeps(root + QStringLiteral("/secret.txt"), false));
        QVERIFY(!tree.keeps(root + QStringLiteral("/gone.txt"), false));
        QVERIFY(tree.rootListed());
        // Counts the root's direct entries: locked and the four files. inner.txt lies deeper and
        // is not included.
        QCOMPARE(tree.rootEntriesBeforeFilters(), qint64(5));
    }

    void stampsKeepSizesInThirtyTwoBits_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("stored");
        // 2^31 is one more than the largest 32-bit value and wraps to the smallest. It is written
        // as a subtraction because 2147483648 does not fit an int.
        QTest::newRow("2^31") << (qint64(1) << 31) << int(-2147483647 - 1);
        // The addition binds tighter than the shift operators that fill the row, so the size is
        // 4294967301 and the last 5 is the expected value: the lower 32 bits.
        QTest::newRow("2^32 + 5") << (qint64(1) << 32) + 5 << 5;
        QTest::newRow("small") << qint64(12) << 12;
    }

    void stampsKeepSizesInThirtyTwoBits()
    {
        QFETCH(qint64, size);
        QFETCH(int, stored);
        const QString path = tmp.path() + QStringLiteral("/sparse");
        QFile f(path);
        // The rows share one path; truncating clears what a failed row may have left behind.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.resize(size)); // sparse: no blocks written
        f.close();
        const FileStamp s = fileStamp(path);
        QCOMPARE(s.fileSize, stored);
        QCOMPARE(s.editTime, qint32(QFileInfo(path).lastModified().toSecsSinceEpoch()));
        QVERIFY(s.createTime > 0);
        // A folder's stamp has size 0, whatever the file system reports for it.
        QCOMPARE(fileStamp(tmp.path()).fileSize, 0);
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestListing)
#include "tst_listing.moc"
