#include "engine/Redundancy.h"
#include "support/MockClock.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include "engine/Listing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

// What is in the copy folder but no longer in the source, handled as the task's settings say, and
// nothing outside the copy folder ever touched. Each case builds a source tree, a copy folder and an
// "outside" folder reached from the copy folder by links; the trash is a temporary data folder.
class TestRedundancy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init();
    void cleanup();
    void handlesRedundantItems_data();
    void handlesRedundantItems();
    void missingSourceChangesNothing();
    void mountsInsideCopyAreLeft_data();
    void mountsInsideCopyAreLeft();
    void foreignLinkAsCopyFolderDeletesNothing();
    void listsBeforeActing_data();
    void listsBeforeActing();
    void manyFoldersSideBySide_data();
    void manyFoldersSideBySide();

private:
    QTemporaryDir *m_tmp = nullptr;
    QString m_src, m_copy, m_outside, m_trash;
    void build(const QString &scenario);
};

static bool standing(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

static QStringList topNames(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The pass's source walk (with exclude.sub, the files lying directly in the source and no folders).
static SourceTree sourceLists(const QString &root, bool topOnly)
{
    MockClock aged;
    aged.letFilesAge();
    ScanFilter filter;
    filter.active = topOnly;
    filter.excludeSub = topOnly;
    return walkTree(root, filter);
}

// The two ways of handling redundant items, as the "mode" column of a test.
static void removalModes()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("at once") << "atOnce";
    QTest::newRow("recycle") << "recycle";
}

void TestRedundancy::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    m_src = m_tmp->filePath("src");
    m_copy = m_tmp->filePath("copy");
    m_outside = m_tmp->filePath("outside");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_tmp->filePath("data")));
    m_trash = m_tmp->filePath("data/Trash/files");
    writeFile(m_outside + "/precious.txt", "precious");
    writeFile(m_outside + "/sub/deep.txt", "deep");
    writeFile(m_src + "/kept.txt", "k");
    writeFile(m_copy + "/kept.txt", "k");
}

void TestRedundancy::cleanup()
{
    delete m_tmp;
    m_tmp = nullptr;
}

void TestRedundancy::build(const QString &scenario)
{
    if (scenario == "deleted folder of 500 files") {
        writeFile(m_src + "/stays/s.txt", "s");
        writeFile(m_copy + "/stays/s.txt", "s");
        for (int i = 0; i < 500; ++i)
            writeFile(m_copy + QString("/gone/f%1.txt").arg(i), "x");
    } else if (scenario == "file in a folder still in the source") {
        writeFile(m_src + "/dir/new.txt", "n");
        writeFile(m_copy + "/dir/new.txt", "n");
        writeFile(m_copy + "/dir/old.txt", "o");
    } else if (scenario == "nested redundant folders") {
        writeFile(m_copy + "/gone/inner/deeper/x.txt", "x");
        writeFile(m_copy + "/gone/y.txt", "y");
    } else if (scenario == "exclude.sub makes every sub-folder redundant") {
        writeFile(m_src + "/sub1/a.txt", "a");
        writeFile(m_src + "/sub2/deep/b.txt", "b");
        writeFile(m_copy + "/sub1/a.txt", "a");
        writeFile(m_copy + "/sub2/deep/b.txt", "b");
    } else if (scenario == "renamed source folder") {
        writeFile(m_src + "/newName/doc.txt", "d");
        writeFile(m_copy + "/newName/doc.txt", "d");
        writeFile(m_copy + "/oldName/doc.txt", "d");
    } else if (scenario == "file placed by hand") {
        writeFile(m_copy + "/byHand.txt", "h");
        writeFile(m_copy + "/.hiddenByHand", "h");
    } else if (scenario == "links to outside folders") {
        // "shared" exists in the source: its link in the copy is not redundant and must not be entered
        // (the outside files have no counterpart in the source and would count as redundant).
        QVERIFY(QDir().mkpath(m_src + "/shared"));
        QVERIFY(QFile::link(m_outside, m_copy + "/shared"));
        QVERIFY(QFile::link(m_outside, m_copy + "/goneLink"));
        QVERIFY(QFile::link(m_outside + "/precious.txt", m_copy + "/goneFileLink"));
        QVERIFY(QFile::link(m_tmp->filePath("nowhere"), m_copy + "/dangling"));
        writeFile(m_copy + "/gone/inside.txt", "i");
        QVERIFY(QFile::link(m_outside + "/sub", m_copy + "/gone/link"));
    }
}

void TestRedundancy::handlesRedundantItems_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("mode");        // notDel, atOnce, recycle, none, or atOnce+recycle
    QTest::addColumn<QStringList>("gone");    // copy-folder paths that must be gone afterwards
    QTest::addColumn<QStringList>("kept");    // copy-folder paths that must still stand
    QTest::addColumn<QStringList>("trashed"); // top-level names in the trash, sorted

    const QStringList none;
    const QString big = "deleted folder of 500 files";
    QTest::newRow("500 files, at once") << big << "atOnce" << QStringList{"gone"} << QStringList{"stays/s.txt"} << none;
    QTest::newRow("500 files, recycle") << big << "recycle" << QStringList{"gone"} << QStringList{"stays/s.txt"}
                                        << QStringList{"gone"};
    const QString loose = "file in a folder still in the source";
    QTest::newRow("loose file, at once") << loose << "atOnce" << QStringList{"dir/old.txt"}
                                         << QStringList{"dir/new.txt"} << none;
    QTest::newRow("loose file, recycle") << loose << "recycle" << QStringList{"dir/old.txt"}
                                         << QStringList{"dir/new.txt"} << QStringList{"old.txt"};
    QTest::newRow("nested, recycle") << "nested redundant folders" << "recycle" << QStringList{"gone"} << none
                                     << QStringList{"gone"};
    const QString sub = "exclude.sub makes every sub-folder redundant";
    QTest::newRow("exclude.sub, at once") << sub << "atOnce" << QStringList{"sub1", "sub2"} << none << none;
    QTest::newRow("exclude.sub, recycle") << sub << "recycle" << QStringList{"sub1", "sub2"} << none
                                          << QStringList{"sub1", "sub2"};
    const QString renamed = "renamed source folder";
    QTest::newRow("notDel keeps the old copy") << renamed << "notDel" << none
                                               << QStringList{"oldName/doc.txt", "newName/doc.txt"} << none;
    QTest::newRow("renamed, at once") << renamed << "atOnce" << QStringList{"oldName"}
                                      << QStringList{"newName/doc.txt"} << none;
    QTest::newRow("all clear changes nothing") << renamed << "none" << none
                                               << QStringList{"oldName/doc.txt", "newName/doc.txt"} << none;
    QTest::newRow("at once wins over recycle") << renamed << "atOnce+recycle" << QStringList{"oldName"}
                                               << QStringList{"newName/doc.txt"} << none;
    QTest::newRow("placed by hand, recycle") << "file placed by hand" << "recycle"
                                             << QStringList{"byHand.txt", ".hiddenByHand"} << none
                                             << QStringList{".hiddenByHand", "byHand.txt"};
    const QString links = "links to outside folders";
    const QStringList goneLinks{"goneLink", "goneFileLink", "dangling", "gone"};
    QTest::newRow("links, at once") << links << "atOnce" << goneLinks << QStringList{"shared"} << none;
    QTest::newRow("links, recycle") << links << "recycle" << goneLinks << QStringList{"shared"}
                                    << QStringList{"dangling", "gone", "goneFileLink", "goneLink"};
}

void TestRedundancy::handlesRedundantItems()
{
    QFETCH(QString, scenario);
    QFETCH(QString, mode);
    QFETCH(QStringList, gone);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, trashed);
    build(scenario);

    TaskRecord task;
    task.id = 3;
    task.targetPath = m_src;
    task.savePath = m_copy;
    task.setting.exclude.sub = scenario.startsWith("exclude.sub");
    task.setting.redundance.notDel = mode == "notDel";
    task.setting.redundance.atOnce = mode.startsWith("atOnce") || mode == "notDel";
    task.setting.redundance.recycle = mode.endsWith("recycle");
    handleRedundant(makePassPlan(task), sourceLists(m_src, task.setting.exclude.sub));

    for (const QString &p : gone)
        QVERIFY2(!standing(m_copy + "/" + p), qPrintable(p));
    for (const QString &p : kept + QStringList{"kept.txt"})
        QVERIFY2(standing(m_copy + "/" + p), qPrintable(p));
    QCOMPARE(topNames(m_trash), trashed);
    if (scenario == "deleted folder of 500 files" && mode == "recycle")
        QCOMPARE(topNames(m_trash + "/gone").size(), 500);
    if (scenario == "nested redundant folders")
        QVERIFY(QFileInfo::exists(m_trash + "/gone/inner/deeper/x.txt"));
    if (scenario == "links to outside folders" && mode == "recycle") {
        QVERIFY(QFileInfo(m_trash + "/goneLink").isSymLink());
        QVERIFY(QFileInfo(m_trash + "/gone/link").isSymLink());
    }
    QCOMPARE(topNames(m_outside), (QStringList{"precious.txt", "sub"}));
    QVERIFY(QFileInfo::exists(m_outside + "/precious.txt"));
    QVERIFY(QFileInfo::exists(m_outside + "/sub/deep.txt"));
}

// A source folder that cannot be seen lists nothing; that must not read as "everything deleted".
void TestRedundancy::missingSourceChangesNothing()
{
    writeFile(m_copy + "/dir/a.txt", "a");
    TaskRecord task;
    task.targetPath = m_tmp->filePath("unplugged");
    task.savePath = m_copy;
    handleRedundant(makePassPlan(task), walkTree(task.targetPath, ScanFilter()));
    QVERIFY(QFileInfo::exists(m_copy + "/dir/a.txt"));
    QVERIFY(QFileInfo::exists(m_copy + "/kept.txt"));
}

void TestRedundancy::mountsInsideCopyAreLeft_data()
{
    removalModes();
}

// File systems mounted inside the copy folder are never emptied: not a redundant mount, nor one below
// a redundant folder, nor one inside a folder the source still has. Whatever else is redundant goes.
void TestRedundancy::mountsInsideCopyAreLeft()
{
    QFETCH(QString, mode);
    QStringList mounts;
    const auto unmount = qScopeGuard([&]() {
        for (const QString &m : mounts)
            ::umount2(QFile::encodeName(m).constData(), MNT_DETACH);
    });
    for (const QString &m : {m_copy + "/mnt", m_copy + "/gone/inner", m_copy + "/stays/mnt"}) {
        QVERIFY(QDir().mkpath(m));
        if (::mount("tmpfs", QFile::encodeName(m).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here");
        mounts << m;
        writeFile(m + "/mounted.txt", "on the mount");
        writeFile(m + "/deep/more.txt", "more");
    }
    writeFile(m_copy + "/gone/other.txt", "o");
    writeFile(m_src + "/stays/s.txt", "s");
    writeFile(m_copy + "/stays/s.txt", "s");
    writeFile(m_copy + "/stays/old.txt", "old");

    TaskRecord task;
    task.targetPath = m_src;
    task.savePath = m_copy;
    task.setting.redundance.atOnce = mode == "atOnce";
    task.setting.redundance.recycle = mode == "recycle";
    const RedundancyOutcome out = handleRedundant(makePassPlan(task), sourceLists(m_src, false));

    for (const QString &m : mounts) {
        QVERIFY2(QFileInfo::exists(m + "/mounted.txt"), qPrintable(m));
        QVERIFY2(QFileInfo::exists(m + "/deep/more.txt"), qPrintable(m));
    }
    QVERIFY(!standing(m_copy + "/stays/old.txt"));
    QVERIFY(standing(m_copy + "/stays/s.txt"));
    // In delete mode the rest of a folder holding a mount goes; a move would take the mount along, so
    // the trash leaves such a folder whole.
    QCOMPARE(standing(m_copy + "/gone/other.txt"), mode == "recycle");
    QCOMPARE(out.failed, 3); // mnt, gone and stays/mnt, each left
    QVERIFY(!topNames(m_trash).contains("mnt"));
    QVERIFY(!topNames(m_trash).contains("gone"));
}

// A copy folder that is a link another user made: nothing is deleted through it, and the outcome
// says so.
void TestRedundancy::foreignLinkAsCopyFolderDeletesNothing()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a link to another user");
    writeFile(m_outside + "/loose.txt", "not in the source");
    const QString link = m_tmp->filePath("copyLink");
    QVERIFY(QFile::link(m_outside, link));
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);
    TaskRecord task;
    task.targetPath = m_src;
    task.savePath = link;
    task.setting.redundance.atOnce = true;
    const RedundancyOutcome out = handleRedundant(makePassPlan(task), sourceLists(m_src, false));
    QVERIFY(out.refusedForeignLink);
    QCOMPARE(out.handled, 0);
    QCOMPARE(topNames(m_outside), (QStringList{"loose.txt", "precious.txt", "sub"}));

    // The pass's own link is the user's choice of a copy folder, and works as the folder.
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 0, 0) == 0);
    const RedundancyOutcome own = handleRedundant(makePassPlan(task), sourceLists(m_src, false));
    QVERIFY(!own.refusedForeignLink);
    QVERIFY(!standing(m_outside + "/loose.txt"));
}


void TestRedundancy::listsBeforeActing_data()
{
    removalModes();
}

// The list comes first, with each folder counted with its contents; acting on it checks each item
// again: one gone since is left, and one whose folder became a link meanwhile reaches nothing.
void TestRedundancy::listsBeforeActing()
{
    QFETCH(QString, mode);
    writeFile(m_copy + "/gone/a.txt", "12345");
    writeFile(m_copy + "/gone/b.txt", "123");
    writeFile(m_copy + "/gone/inner/c.txt", "1234567");
    writeFile(m_copy + "/vanishes.txt", "v");
    writeFile(m_src + "/dir/stays.txt", "s");
    writeFile(m_copy + "/dir/stays.txt", "s");
    writeFile(m_copy + "/dir/old.txt", "old");
    writeFile(m_outside + "/old.txt", "outside");

    const PassPlan plan = makePassPlan(redundancyTask(m_src, m_copy, mode));
    const RedundancyPlan list = planRedundant(plan, sourceLists(m_src, false));
    QVERIFY(list.ready && list.act);
    QCOMPARE(list.remove, mode == "atOnce");
    QStringList listed;
    for (const RedundantItem &item : list.items)
        listed << QString::fromUtf8(item.rel) + QString(":%1:%2").arg(item.entries).arg(item.bytes);
    QCOMPARE(listed, QStringList({"gone:5:15", "vanishes.txt:1:1", "dir/old.txt:1:3"}));
    QCOMPARE(list.entries, qint64(7));
    QCOMPARE(list.bytes, qint64(19));
    // kept.txt, dir, dir/stays.txt and the seven listed.
    QCOMPARE(list.copyEntries, qint64(10));
    QVERIFY(standing(m_copy + "/gone/a.txt")); // nothing done yet

    QVERIFY(QFile::remove(m_copy + "/vanishes.txt"));
    QVERIFY(QDir().rename(m_copy + "/dir", m_tmp->filePath("movedAway")));
    QVERIFY(QFile::link(m_outside, m_copy + "/dir"));
    const RedundancyOutcome out = actOnRedundant(plan, list);
    QCOMPARE(out.handled, 1);
    QCOMPARE(out.handledEntries, qint64(5));
    QVERIFY(!standing(m_copy + "/gone"));
    QCOMPARE(QFile(m_outside + "/old.txt").exists(), true);
    QFile outside(m_outside + "/old.txt");
    QVERIFY(outside.open(QIODevice::ReadOnly));
    QCOMPARE(outside.readAll(), QByteArray("outside"));
    QCOMPARE(topNames(m_trash), mode == "recycle" ? QStringList{"gone"} : QStringList());
}

void TestRedundancy::manyFoldersSideBySide_data()
{
    removalModes();
}

// Items of many folders, handled side by side: each exactly once, those gone since left and not
// counted, and in the trash the same names from different folders never take one another's place.
void TestRedundancy::manyFoldersSideBySide()
{
    QFETCH(QString, mode);
    constexpr int kFolders = 120;
    for (int d = 0; d < kFolders; ++d) {
        writeFile(m_src + QString("/d%1/stays.txt").arg(d), "s");
        writeFile(m_copy + QString("/d%1/stays.txt").arg(d), "s");
        for (int f = 0; f < 3; ++f)
            writeFile(m_copy + QString("/d%1/old%2.txt").arg(d).arg(f), QByteArray::number(d * 3 + f));
    }
    const PassPlan plan = makePassPlan(redundancyTask(m_src, m_copy, mode));
    const RedundancyPlan list = planRedundant(plan, sourceLists(m_src, false));
    QCOMPARE(list.items.size(), size_t(kFolders * 3));
    // Gone since the list was made: every tenth folder loses its first item.
    for (int d = 0; d < kFolders; d += 10)
        QVERIFY(QFile::remove(m_copy + QString("/d%1/old0.txt").arg(d)));

    const RedundancyOutcome out = actOnRedundant(plan, list);
    QCOMPARE(out.handled, kFolders * 3 - kFolders / 10);
    QCOMPARE(out.handledEntries, qint64(kFolders * 3 - kFolders / 10));
    QCOMPARE(out.failed, 0);
    for (int d = 0; d < kFolders; ++d)
        QCOMPARE(topNames(m_copy + QString("/d%1").arg(d)), QStringList{"stays.txt"});
    if (mode == "recycle") {
        // Every trashed file kept its own content under a name of its own.
        QSet<QByteArray> contents;
        for (const QString &name : topNames(m_trash)) {
            QFile f(m_trash + "/" + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            contents.insert(f.readAll());
        }
        QCOMPARE(contents.size(), kFolders * 3 - kFolders / 10);
    } else {
        QCOMPARE(topNames(m_trash), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestRedundancy)
#include "tst_redundancy.moc"
