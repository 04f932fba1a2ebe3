// Entries moved in the source are moved in the copy folder by whole passes of the worker on real
// folders and a real task database: what is renamed instead of copied, what falls back to a copy
// and the redundancy step, the rows afterwards, and versions that still share the moved files.
#include "support/MockClock.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include "engine/Listing.h"
#include "store/Database.h"
#include "store/SnapshotTable.h"
#include "store/Sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray content(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file below root with its content, by relative path.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> out;
    for (const QString &f : walkTree(root, ScanFilter()).filePaths())
        out.insert(f.mid(root.size()), content(f));
    return out;
}

quint64 inodeOf(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

struct Task : TestTask {
    Task() { record.setting.exclude.enable = false; }

    bool sql(const QString &statement) const
    {
        const QString conn = QStringLiteral("edit");
        openDatabase(QStringLiteral("bak_") + QString::number(record.id), conn);
        const bool ok = execSql(statement, conn);
        closeDatabase(conn);
        return ok;
    }

    QStringList rowPaths() const
    {
        const QString conn = QStringLiteral("check");
        openDatabase(QStringLiteral("bak_") + QString::number(record.id), conn);
        QStringList out;
        for (const QVariantMap &r : queryAll(QStringLiteral("select path from main order by path"), conn))
            out.append(r.value(QStringLiteral("path")).toString().mid(record.targetPath.size() + 1));
        closeDatabase(conn);
        return out;
    }
};

} // namespace

class TestMoves : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
    }

    // Renames and moves of files and folders, each done in the source between two passes: the copy
    // equals the source, the moved copies are the same files as before (renamed, not copied), and
    // only what changed is written.
    void movesAreRenames_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("changeInside"); // a file below to written anew after the move
        QTest::addColumn<int>("movedRows");
        QTest::addColumn<int>("renames"); // as the viewer lists them
        QTest::newRow("file") << "a/one.txt" << "a/renamed.txt" << "" << 1 << 1;
        QTest::newRow("folder") << "a" << "a 旅行" << "" << 5 << 1;
        QTest::newRow("folder, one file changed inside") << "a" << "b" << "b/two.txt" << 4 << 1;
        QTest::newRow("file between folders") << "a/one.txt" << "other/one.txt" << "" << 1 << 1;
        QTest::newRow("folder into a new folder") << "a/deep" << "new/place/deep" << "" << 2 << 1;
    }
    void movesAreRenames()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, changeInside);
        QFETCH(int, movedRows);
        QFETCH(int, renames);
        Task t;
        writeFile(t.src("a/one.txt"), "one");
        writeFile(t.src("a/two.txt"), QByteArray(5000, 't'));
        writeFile(t.src("a/deep/three.txt"), "three");
        writeFile(t.src("other/keep.txt"), "keep");
        clock.letFilesAge();
        QCOMPARE(t.pass().outcome, Outcome::Success);
        const quint64 before = inodeOf(t.copy(from));
        QVERIFY(before != 0);

        QDir().mkpath(QFileInfo(t.src(to)).path());
        QVERIFY(QDir().rename(t.src(from), t.src(to)));
        if (!changeInside.isEmpty())
            writeFile(t.src(changeInside), "changed");
        clock.letFilesAge();
        PassResult result;
        const PassReport r = t.pass(&result);
        QCOMPARE(r.outcome, Outcome::Success);
        QCOMPARE(r.movedItems, movedRows);
        QCOMPARE(r.bytesCopied, changeInside.isEmpty() ? 0 : qint64(7));
        QCOMPARE(tree(t.record.savePath), tree(t.record.targetPath));
        QVERIFY(!QFileInfo::exists(t.copy(from)));
        QCOMPARE(inodeOf(t.copy(to)), before);
        QCOMPARE(result.movedTo.size(), renames);
        QCOMPARE(result.movedFrom.value(0), t.src(from));
        QCOMPARE(result.movedTo.value(0), t.src(to));
        // The rows are the source's paths, and the next pass finds nothing to do.
        QStringList paths;
        for (const QString &f : walkTree(t.record.targetPath, ScanFilter()).filePaths() + walkTree(t.record.targetPath, ScanFilter()).dirPaths())
            paths.append(f.mid(t.record.targetPath.size() + 1));
        paths.sort();
        QCOMPARE(t.rowPaths(), paths);
        const PassReport again = t.pass(&result);
        QCOMPARE(result.count, 0);
        QCOMPARE(again.movedItems, 0);
    }

    // Where a move is no move: the copy equals the source all the same, through the copy step and
    // the redundancy step, and nothing is lost.
    void fallsBackToCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("two names swapped") << "swap";
        QTest::newRow("identity of a deleted file taken by another") << "reused";
        QTest::newRow("reused identity, same size and time, MD5 mode") << "reusedMd5";
        QTest::newRow("moved into an excluded folder") << "excluded";
        QTest::newRow("copy edited by the user") << "edited";
        QTest::newRow("copy missing") << "missing";
    }
    void fallsBackToCopy()
    {
        QFETCH(QString, kind);
        Task t;
        t.record.setting.contrast.md5 = kind == "reusedMd5";
        t.record.setting.contrast.info = !t.record.setting.contrast.md5;
        t.record.setting.exclude.enable = true;
        t.record.setting.exclude.hide = false;
        t.record.setting.exclude.lnk = false;
        t.record.setting.exclPaths = {{QStringLiteral("dir"), t.src("ex")}};
        writeFile(t.src("a.txt"), "alpha");
        writeFile(t.src("b.txt"), "bravo!");
        QDir().mkpath(t.src("ex"));
        clock.letFilesAge();
        QCOMPARE(t.pass().outcome, Outcome::Success);

        int moved = 0;
        if (kind == "swap") {
            QVERIFY(QFile::rename(t.src("a.txt"), t.src("tmp")));
            QVERIFY(QFile::rename(t.src("b.txt"), t.src("a.txt")));
            QVERIFY(QFile::rename(t.src("tmp"), t.src("b.txt")));
        } else if (kind == "reused" || kind == "reusedMd5") {
            // The row of a.txt takes the identity of a new file, as an inode the system hands out again.
            writeFile(t.src("c.txt"), kind == "reused" ? "another file" : "ALPHA");
            struct stat st = {};
            if (kind == "reusedMd5") {
                QVERIFY(::stat(QFile::encodeName(t.src("a.txt")).constData(), &st) == 0);
                const struct timespec times[2] = {st.st_atim, st.st_mtim};
                QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(t.src("c.txt")).constData(), times, 0) == 0);
            }
            QVERIFY(::stat(QFile::encodeName(t.src("c.txt")).constData(), &st) == 0);
            QVERIFY(QFile::remove(t.src("a.txt")));
            QVERIFY(t.sql(QStringLiteral("update main set volume = %1, fileId = %2 where path like '%a.txt'")
                              .arg(qint64(st.st_dev)).arg(qint64(st.st_ino))));
        } else if (kind == "excluded") {
            QVERIFY(QFile::rename(t.src("a.txt"), t.src("ex/a.txt")));
        } else if (kind == "edited" || kind == "missing") {
            QVERIFY(QFile::rename(t.src("a.txt"), t.src("moved.txt")));
            if (kind == "edited")
                writeFile(t.copy("a.txt"), "edited in the copy");
            else
                QVERIFY(QFile::remove(t.copy("a.txt")));
        }
        clock.letFilesAge();
        const PassReport r = t.pass();
        QCOMPARE(r.outcome, Outcome::Success);
        QCOMPARE(r.movedItems, moved);
        QMap<QString, QByteArray> expected = tree(t.record.targetPath);
        expected.remove("/ex/a.txt");
        QCOMPARE(tree(t.record.savePath), expected);
        QVERIFY(!QFileInfo::exists(t.copy("ex")));
    }

    // A version made after a move shares the moved files with the version before it, under their
    // new names: a renamed folder, and a file renamed on its own (whose rename sets its
    // status-change time anew).
    void versionsShareMovedFiles()
    {
        Task t;
        t.record.setting.version.enable = true;
        t.record.setting.version.num = 5;
        t.record.setting.version.day = t.record.setting.version.hour = t.record.setting.version.minute = 0;
        t.record.setting.version.nameTpl = QStringLiteral("mmdd-hhiiss");
        t.record.setting.version.saveDir = t.dir.path() + QStringLiteral("/versions");
        QDir().mkpath(t.record.setting.version.saveDir);
        writeFile(t.src("photos/1.jpg"), QByteArray(3000, '1'));
        writeFile(t.src("photos/2.jpg"), QByteArray(3000, '2'));
        writeFile(t.src("loose.txt"), "loose");
        clock.letFilesAge();
        QCOMPARE(t.pass().outcome, Outcome::Success);
        const QStringList first = QDir(t.record.setting.version.saveDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(first.size(), 1);
        const QString v1 = t.record.setting.version.saveDir + QLatin1Char('/') + first.first();

        QVERIFY(QDir().rename(t.src("photos"), t.src("photos 2025")));
        QVERIFY(QFile::rename(t.src("loose.txt"), t.src("photos 2025/loose.txt")));
        clock.advance(2000);
        clock.letFilesAge();
        const PassReport r = t.pass();
        QCOMPARE(r.outcome, Outcome::Success);
        QCOMPARE(r.bytesCopied, qint64(0));
        QStringList versions = QDir(t.record.setting.version.saveDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        QCOMPARE(versions.size(), 2);
        versions.removeAll(first.first());
        const QString v2 = t.record.setting.version.saveDir + QLatin1Char('/') + versions.first();
        QCOMPARE(inodeOf(v2 + "/photos 2025/1.jpg"), inodeOf(v1 + "/photos/1.jpg"));
        QCOMPARE(inodeOf(v2 + "/photos 2025/2.jpg"), inodeOf(v1 + "/photos/2.jpg"));
        QCOMPARE(inodeOf(v2 + "/photos 2025/loose.txt"), inodeOf(v1 + "/loose.txt"));
        QCOMPARE(tree(v2), tree(t.record.targetPath));
    }

    // A mount in the copy folder is never crossed nor carried by a move: a file moved into a folder
    // that is a mount in the copy, and a folder renamed whose copy holds a mount, are copied anew at
    // their new places; the mounts stay where they are.
    void movesNeverCrossOrCarryMounts_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("mountAt"); // below the copy folder
        QTest::addColumn<int>("moved");
        QTest::newRow("file into a mount") << "a.txt" << "m/a.txt" << "m" << 0;
        // The folder's file outside the mount still moves on its own.
        QTest::newRow("folder holding a mount") << "d" << "d2" << "d/inner" << 1;
    }
    void movesNeverCrossOrCarryMounts()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, mountAt);
        QFETCH(int, moved);
        Task t;
        writeFile(t.src("a.txt"), "alpha");
        writeFile(t.src("d/f.txt"), "f");
        QDir().mkpath(t.src("m"));
        QDir().mkpath(t.src("d/inner"));
        writeFile(t.src("m/keep.txt"), "k");
        writeFile(t.src("d/inner/i.txt"), "i");
        clock.letFilesAge();
        QCOMPARE(t.pass().outcome, Outcome::Success);
        TestMount mount = TestMount::tmpfs(t.copy(mountAt), "1m");
        if (!mount.ok())
            QSKIP("mounting needs root");
        writeFile(t.copy(mountAt + "/on-the-mount.txt"), "mounted");

        QVERIFY(QDir().rename(t.src(from), t.src(to)));
        clock.letFilesAge();
        const PassReport r = t.pass();
        QCOMPARE(r.movedItems, moved);
        QCOMPARE(content(t.copy(to == "d2" ? "d2/f.txt" : to)), content(t.src(to == "d2" ? "d2/f.txt" : to)));
        QCOMPARE(content(t.copy(mountAt + "/on-the-mount.txt")), QByteArray("mounted"));
        if (from == "d") {
            // The folder was not renamed: its copy (and the mount in it) stands at the old place.
            QVERIFY(QFileInfo(t.copy("d/inner")).isDir());
            QCOMPARE(content(t.copy("d2/inner/i.txt")), QByteArray("i"));
        }
    }

    // The rows of an older version (no identity) get theirs on the next pass, and a move after
    // that is found.
    void olderRowsGetTheirIdentity()
    {
        Task t;
        writeFile(t.src("d/f.txt"), "f");
        clock.letFilesAge();
        QCOMPARE(t.pass().outcome, Outcome::Success);
        QVERIFY(t.sql(QStringLiteral("update main set volume = 0, fileId = 0")));
        PassResult result;
        QCOMPARE(t.pass(&result).outcome, Outcome::Success);
        QCOMPARE(result.count, 0);
        QVERIFY(QDir().rename(t.src("d"), t.src("e")));
        clock.letFilesAge();
        const PassReport r = t.pass();
        QCOMPARE(r.movedItems, 2);
        QCOMPARE(r.bytesCopied, qint64(0));
        QCOMPARE(tree(t.record.savePath), tree(t.record.targetPath));
    }
};

QTEST_GUILESS_MAIN(TestMoves)
#include "tst_moves.moc"
