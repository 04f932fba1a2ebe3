// What a restore can see before it writes anything: the task's points, the kept states of a path, the
// folders of the tree, the search, and how a state compares with the source file now. Real folders,
// links standing where another user could have put them, and a real encrypted main.db.
#include "engine/RestorePath.h"
#include "engine/RestorePoints.h"
#include "engine/RestoreSearch.h"
#include "engine/RestoreStates.h"
#include "store/Database.h"
#include "store/VersionTable.h"
#include "support/TestSupport.h"

#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

class TestRestoreStates : public QObject
{
    Q_OBJECT

    QTemporaryDir *tmp = nullptr;
    TaskRecord task;
    QString outside;

    // Points of the copy folder and two versions, as the task's rows name them.
    QList<RestorePoint> points() const
    {
        return restorePoints(task, {{2, QStringLiteral("0520-131420"), 2000}, {1, QStringLiteral("0519-101010"), 1000}});
    }
    QString version(const QString &name) const { return task.setting.version.saveDir + QLatin1Char('/') + name; }

private slots:
    void initTestCase() { initTestEnvironment(); }

    void init()
    {
        tmp = new QTemporaryDir;
        task = TaskRecord();
        task.id = 4;
        task.targetPath = tmp->filePath(QStringLiteral("src"));
        task.savePath = tmp->filePath(QStringLiteral("copy"));
        task.lastTime = 3000;
        task.setting.version.saveDir = tmp->filePath(QStringLiteral("versions"));
        outside = tmp->filePath(QStringLiteral("outside"));
        // The copy holds the newest state of a/doc.txt; the newer version an older one; the older
        // version a file deleted since (gone.txt) and a folder of the same name as a file.
        writeFile(task.savePath + QStringLiteral("/a/doc.txt"), "newest");
        writeFile(version(QStringLiteral("0520-131420")) + QStringLiteral("/a/doc.txt"), "old");
        writeFile(version(QStringLiteral("0519-101010")) + QStringLiteral("/a/doc.txt"), "oldest!");
        writeFile(version(QStringLiteral("0519-101010")) + QStringLiteral("/a/gone.txt"), "gone");
        writeFile(version(QStringLiteral("0519-101010")) + QStringLiteral("/a/Doc.txt/inner"), "x");
        writeFile(outside + QStringLiteral("/secret.txt"), "secret");
        writeFile(outside + QStringLiteral("/doc.txt"), "outside doc");
    }

    void cleanup()
    {
        delete tmp;
        tmp = nullptr;
    }

    void relativePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("relative");
        QTest::newRow("plain") << "a/b.txt" << true << "a/b.txt";
        QTest::newRow("dots and slashes") << "./a//./b.txt/" << true << "a/b.txt";
        QTest::newRow("the folder") << "." << true << "";
        QTest::newRow("empty") << "" << true << "";
        QTest::newRow("absolute inside") << "/src/a/b.txt" << true << "a/b.txt";
        QTest::newRow("absolute root") << "/src/" << true << "";
        QTest::newRow("absolute outside") << "/srcx/a" << false << "";
        QTest::newRow("dot-dot") << "a/../../etc" << false << "";
        QTest::newRow("name with dots") << "a/..b" << true << "a/..b";
    }
    void relativePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, ok);
        QFETCH(QString, relative);
        QString got;
        QCOMPARE(relativeRestorePath(path, QStringLiteral("/src"), got), ok);
        if (ok)
            QCOMPARE(got, relative);
    }

    // The copy folder first, then the versions newest first; rows naming anything but one folder are
    // no points, and neither are versions without a usable version folder.
    void pointsOfTheTask()
    {
        const QList<RestorePoint> p = restorePoints(task, {{3, QStringLiteral("0520-131420"), 2000},
                                                           {2, QStringLiteral(".."), 1500},
                                                           {1, QStringLiteral("0519-101010"), 1000}});
        QCOMPARE(p.size(), 3);
        QVERIFY(p.at(0).isCopy());
        QCOMPARE(p.at(0).root, task.savePath);
        QCOMPARE(p.at(0).time, qint64(3000));
        QCOMPARE(p.at(1).versionName, QStringLiteral("0520-131420"));
        QCOMPARE(p.at(1).root, version(QStringLiteral("0520-131420")));
        QCOMPARE(p.at(2).time, qint64(1000));
        QCOMPARE(findRestorePoint(p, QStringLiteral("0519-101010")), 2);
        QCOMPARE(findRestorePoint(p, QString()), 0);
        QCOMPARE(findRestorePoint(p, QStringLiteral("nope")), -1);

        TaskRecord noVersions = task;
        noVersions.setting.version.saveDir = QStringLiteral("relative/dir");
        QCOMPARE(restorePoints(noVersions, {{1, QStringLiteral("0519-101010"), 1000}}).size(), 1);
    }

    // Through the table ver of a real main.db, newest first, this task's rows only.
    void pointsFromTheTable()
    {
        freshAppFolder();
        openDatabase(kMainDatabase);
        QVERIFY(insertVersionRow(task.id, QStringLiteral("0519-101010"), 1000, kMainDatabase));
        QVERIFY(insertVersionRow(task.id, QStringLiteral("0520-131420"), 2000, kMainDatabase));
        QVERIFY(insertVersionRow(task.id + 1, QStringLiteral("other"), 2500, kMainDatabase));
        QList<RestorePoint> p;
        QVERIFY(loadRestorePoints(task, kMainDatabase, p));
        QCOMPARE(p.size(), 3);
        QCOMPARE(p.at(1).versionName, QStringLiteral("0520-131420"));
        QCOMPARE(p.at(2).versionName, QStringLiteral("0519-101010"));
        closeDatabase(kMainDatabase);
    }

    void statesOfAPath()
    {
        const QList<KeptState> states = keptStates(points(), QStringLiteral("a/doc.txt"));
        QCOMPARE(states.size(), 3);
        QCOMPARE(states.at(0).point, 0);
        QCOMPARE(states.at(0).item.size, qint64(6));
        QCOMPARE(states.at(1).item.size, qint64(3));
        QCOMPARE(states.at(2).item.size, qint64(7));
        QCOMPARE(states.at(2).item.kind, KeptItem::Kind::File);

        const QList<KeptState> gone = keptStates(points(), QStringLiteral("a/gone.txt"));
        QCOMPARE(gone.size(), 1);
        QCOMPARE(gone.at(0).point, 2);
        const QList<KeptState> folder = keptStates(points(), QStringLiteral("a"));
        QCOMPARE(folder.size(), 3);
        QCOMPARE(folder.at(0).item.kind, KeptItem::Kind::Folder);
        QVERIFY(keptStates(points(), QStringLiteral("a/none.txt")).isEmpty());
    }

    // A link in a point, on the way to a path or at the path itself, is no state of it: what it leads
    // to lies outside the task's folders.
    void linksAreNoStates()
    {
        QVERIFY(QFile::link(outside, task.savePath + QStringLiteral("/b")));
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"), task.savePath + QStringLiteral("/a/secret.txt")));
        QVERIFY(!keptItemAt(task.savePath, QStringLiteral("b/doc.txt")).exists());
        QVERIFY(!keptItemAt(task.savePath, QStringLiteral("b")).exists());
        QVERIFY(!keptItemAt(task.savePath, QStringLiteral("a/secret.txt")).exists());
        const QList<KeptChild> top = keptChildren(points(), QString());
        QCOMPARE(top.size(), 1);
        QCOMPARE(top.at(0).name, QStringLiteral("a"));
        QVERIFY(keptChildren(points(), QStringLiteral("b")).isEmpty());
    }

    // The tree's folders: every point's entries merged by name and kind, folders first.
    void childrenMerged()
    {
        const QList<KeptChild> a = keptChildren(points(), QStringLiteral("a"));
        QStringList shown;
        for (const KeptChild &c : a) {
            QStringList in;
            for (int p : c.points)
                in << QString::number(p);
            shown << (c.isDir ? QStringLiteral("dir ") : QStringLiteral("file ")) + c.name + QLatin1Char(' ')
                    + in.join(QLatin1Char(','));
        }
        QCOMPARE(shown, QStringList({"dir Doc.txt 2", "file doc.txt 0,1,2", "file gone.txt 2"}));
    }

    // A name that is not UTF-8 (GBK from an older Windows) is listed in its reversible text form and
    // found again by it.
    void nameNotUtf8()
    {
        const QByteArray gbk("\xc4\xe3\xba\xc3.txt"); // 你好 in GBK
        const QByteArray dir = fs::encodePath(task.savePath + QStringLiteral("/a"));
        const int fd = ::open((dir + '/' + gbk).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "gbk", 3), ssize_t(3));
        ::close(fd);
        const QString name = fs::decodeName(gbk);
        QVERIFY(name.contains(QChar(0xdcc4)));
        bool listed = false;
        for (const KeptChild &c : keptChildren(points(), QStringLiteral("a")))
            listed = listed || c.name == name;
        QVERIFY(listed);
        const KeptItem item = keptItemAt(task.savePath, QStringLiteral("a/") + name);
        QCOMPARE(item.kind, KeptItem::Kind::File);
        QCOMPARE(item.size, qint64(3));
    }

    void compareWithTheSource_data()
    {
        QTest::addColumn<QByteArray>("current"); // "" for no current file
        QTest::addColumn<int>("ageSeconds");     // of the current file; the kept one is 100 s old
        QTest::addColumn<bool>("byMd5");
        QTest::addColumn<int>("match");
        QTest::newRow("same") << QByteArray("kept!") << 100 << false << int(CurrentMatch::Same);
        QTest::newRow("other size") << QByteArray("kept!!") << 100 << false << int(CurrentMatch::Differs);
        QTest::newRow("other time") << QByteArray("kept!") << 50 << false << int(CurrentMatch::Differs);
        QTest::newRow("same stamp, other content, by info") << QByteArray("KEPT!") << 100 << false
                                                            << int(CurrentMatch::Same);
        QTest::newRow("same stamp, other content, by MD5") << QByteArray("KEPT!") << 100 << true
                                                           << int(CurrentMatch::Differs);
        QTest::newRow("same content by MD5") << QByteArray("kept!") << 100 << true << int(CurrentMatch::Same);
        QTest::newRow("no current file") << QByteArray() << 0 << false << int(CurrentMatch::NoCurrent);
    }
    void compareWithTheSource()
    {
        QFETCH(QByteArray, current);
        QFETCH(int, ageSeconds);
        QFETCH(bool, byMd5);
        QFETCH(int, match);
        const QString kept = writeFile(task.savePath + QStringLiteral("/f.txt"), "kept!");
        QVERIFY(backdate(kept, 100));
        const QString now = task.targetPath + QStringLiteral("/f.txt");
        if (!current.isEmpty()) {
            writeFile(now, current);
            QVERIFY(backdate(now, ageSeconds));
        }
        const KeptItem item = keptItemAt(task.savePath, QStringLiteral("f.txt"));
        QCOMPARE(int(compareWithCurrent(task.savePath, QStringLiteral("f.txt"), item, now, byMd5)), match);
        const KeptItem folder = keptItemAt(task.savePath, QStringLiteral("a"));
        QCOMPARE(compareWithCurrent(task.savePath, QStringLiteral("a"), folder, now, byMd5), CurrentMatch::Folder);
    }

    // Finds in every point, in point order, never through a link; a raised stop ends it.
    void search()
    {
        QVERIFY(QFile::link(outside, task.savePath + QStringLiteral("/b")));
        QVERIFY(QFile::link(outside + QStringLiteral("/doc.txt"), task.savePath + QStringLiteral("/link-doc.txt")));
        std::atomic<bool> stop{false};
        QStringList finds;
        searchKeptNames(points(), QStringLiteral("DOC"), [&](const FoundItem &f) {
            finds << QString::number(f.point) + QLatin1Char(' ') + f.relative + (f.isDir ? QStringLiteral("/") : QString());
        }, stop);
        finds.sort();
        QCOMPARE(finds, QStringList({"0 a/doc.txt", "1 a/doc.txt", "2 a/Doc.txt/", "2 a/doc.txt"}));

        int seen = 0;
        searchKeptNames(points(), QStringLiteral("o"), [&](const FoundItem &) {
            ++seen;
            stop = true;
        }, stop);
        QCOMPARE(seen, 1);
        stop = false;
        searchKeptNames(points(), QString(), [&](const FoundItem &) { ++seen; }, stop);
        QCOMPARE(seen, 1);
    }
};

QTEST_GUILESS_MAIN(TestRestoreStates)
#include "tst_restorestates.moc"
