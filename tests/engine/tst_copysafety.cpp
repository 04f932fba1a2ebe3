// The copy side against hostile layouts: folders swapped for links while a pass writes or removes,
// modes that must not grant more than the source did, and a copy folder on a file system that folds
// case. Cases that root would hide run in a child process as the unprivileged user 65534.
#include "support/MockClock.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include "engine/Copying.h"
#include "engine/CopyFolders.h"
#include "engine/Listing.h"
#include "engine/Redundancy.h"
#include "engine/RemoveTree.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

bool isRoot()
{
    return ::geteuid() == 0;
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(native(path).constData(), &st);
    return st;
}

quint32 modeOf(const QString &path)
{
    return statOf(path).st_mode & 07777;
}

// Every entry below root (links as their target text, files with content and mode): what must stay
// byte for byte as it was.
QByteArray fingerprint(const QString &root)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    for (const QString &p : paths) {
        h.addData(native(p.mid(root.size())));
        const QFileInfo info(p);
        h.addData(QByteArray::number(modeOf(p)));
        if (info.isSymLink()) {
            h.addData(native(info.symLinkTarget()));
        } else if (info.isFile()) {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            h.addData(f.readAll());
        }
    }
    return h.result();
}

// Runs body in a child process, as user 65534 when asNobody: true when it returned true there.
bool inChild(bool asNobody, const std::function<bool()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (asNobody) {
            const gid_t none = kNobody;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(none, none, none) != 0
                || ::setresuid(kNobody, kNobody, kNobody) != 0)
                ::_exit(3);
        }
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder where user 65534 may work: below one every user can reach, its own.
QString workFolderIn(const SharedTempDir &shared)
{
    if (!shared.isValid())
        return QString();
    const QString work = shared.filePath("work");
    QDir().mkpath(work);
    ::chown(native(work).constData(), kNobody, kNobody);
    return work;
}

// The listing a walk of root gives, without its time window.
SourceTree listing(const QString &root)
{
    return walkTree(root, ScanFilter());
}

} // namespace

class TestCopySafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void swappedFolderDuringCopyLandsNowhereElse();
    void swappedParentDuringRemovalLandsNowhereElse();
    void racingSwapsReachNothing_data();
    void racingSwapsReachNothing();
    void modesOfCopies_data();
    void modesOfCopies();
    void readOnlyFolderNeverBlocksLaterPasses();
    void modeOrOwnerChangeAloneReachesCopy();
    void caseOnlyRenameOnFoldingCopy_data();
    void caseOnlyRenameOnFoldingCopy();

private:
    MockClock clock;
};

// A sub-folder of the copy swapped for a link to a private folder between the moment the pass opened
// it and the write: the file lands in the folder that was opened (now moved), the private folder stays
// as it was, and the next opening replaces the link by a real folder.
void TestCopySafety::swappedFolderDuringCopyLandsNowhereElse()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    const QString copy = tmp.filePath("copy");
    const QString outside = tmp.filePath("outside");
    writeFile(src + "/a/b/big.bin", QByteArray(4 << 20, 'x'));
    writeFile(copy + "/a/b/old.txt", "old");
    writeFile(outside + "/secret.txt", "secret");
    ::chmod(native(outside).constData(), 0700);
    const QByteArray before = fingerprint(outside);

    CopyFolders folders(copy, false, SourceRights());
    const auto folder = folders.folder("a/b");
    QVERIFY(folder);
    QVERIFY(QDir().rename(copy + "/a/b", copy + "/a/b.moved"));
    QVERIFY(QFile::link(outside, copy + "/a/b"));

    const fs::File in = fs::openSource(native(src + "/a/b/big.bin"));
    const std::atomic<bool> go{false};
    QVERIFY(copyFileInto(in, *folder, "big.bin", folders.rules(), go));
    QCOMPARE(QFileInfo(copy + "/a/b.moved/big.bin").size(), qint64(4 << 20));
    QCOMPARE(fingerprint(outside), before);

    // Asked for again by a later pass, the folder is real again and the link's target untouched.
    folders.finish();
    CopyFolders later(copy, false, SourceRights());
    QVERIFY(later.folder("a/b"));
    QVERIFY(!QFileInfo(copy + "/a/b").isSymLink());
    QVERIFY(QFileInfo(copy + "/a/b").isDir());
    QCOMPARE(fingerprint(outside), before);
}

// The folder holding a redundant folder swapped for a link between the walk and the removal: the
// removal works in the folder the walk opened, and the link's target keeps everything.
void TestCopySafety::swappedParentDuringRemovalLandsNowhereElse()
{
    QTemporaryDir tmp;
    const QString copy = tmp.filePath("copy");
    const QString outside = tmp.filePath("outside");
    writeFile(copy + "/x/gone/f.txt", "f");
    writeFile(outside + "/gone/precious.txt", "precious");
    ::chmod(native(outside).constData(), 0700);
    const QByteArray before = fingerprint(outside);

    const fs::Dir parent = fs::openFolder(native(copy + "/x"));
    QVERIFY(parent.isOpen());
    QVERIFY(QDir().rename(copy + "/x", copy + "/x.moved"));
    QVERIFY(QFile::link(outside, copy + "/x"));
    QVERIFY(fs::removeTreeAt(parent, "gone"));
    QVERIFY(!QFileInfo::exists(copy + "/x.moved/gone"));
    QCOMPARE(fingerprint(outside), before);
}

void TestCopySafety::racingSwapsReachNothing_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("removal of a redundant folder") << "remove";
    QTest::newRow("full copy into a sub-folder") << "copy";
}

// Another user swaps a folder of the copy for a link to a private folder and back, as fast as it
// can, while the pass removes or copies: whatever the moment, the private folder stays byte for byte.
void TestCopySafety::racingSwapsReachNothing()
{
    QFETCH(QString, what);
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    const QString copy = tmp.filePath("copy");
    const QString outside = tmp.filePath("outside");
    // The private folder mirrors the names below the swapped folder, so that a removal or a copy led
    // through the link would find its way in it.
    for (int d = 0; d < 10; ++d) {
        for (int f = 0; f < 20; ++f)
            writeFile(QString("%1/d%2/f%3.txt").arg(outside).arg(d).arg(f), "precious");
    }
    ::chmod(native(outside).constData(), 0700);
    const QByteArray before = fingerprint(outside);
    if (what == "copy") {
        for (int d = 0; d < 10; ++d) {
            for (int f = 0; f < 20; ++f)
                writeFile(QString("%1/sub/d%2/f%3.txt").arg(src).arg(d).arg(f), QByteArray(8192, 'n'));
        }
        clock.letFilesAge();
    }

    const QString swapped = copy + "/gone/sub";
    const QString aside = copy + "/gone/aside";
    std::atomic<bool> done{false};
    for (int round = 0; round < 25; ++round) {
        if (what == "remove") {
            for (int d = 0; d < 10; ++d) {
                for (int f = 0; f < 20; ++f)
                    writeFile(QString("%1/d%2/f%3.txt").arg(swapped).arg(d).arg(f), "copy");
            }
        } else {
            QDir(copy).removeRecursively();
            QDir().mkpath(copy + "/sub");
        }
        done = false;
        const QString target = what == "remove" ? swapped : copy + "/sub";
        const QString away = what == "remove" ? aside : copy + "/aside";
        std::thread attacker([&]() {
            const QByteArray t = native(target);
            const QByteArray a = native(away);
            const QByteArray o = native(outside);
            // The link stands most of the time, the real folder in between for moments.
            while (!done) {
                if (::rename(t.constData(), a.constData()) == 0) {
                    ::symlink(o.constData(), t.constData());
                    ::usleep(200);
                    ::unlink(t.constData());
                    ::rename(a.constData(), t.constData());
                    ::usleep(20);
                }
            }
        });
        if (what == "remove") {
            removeTree(copy + "/gone");
        } else {
            const std::atomic<bool> go{false};
            copyTree(listing(src), src, copy, go);
        }
        done = true;
        attacker.join();
        QCOMPARE(fingerprint(outside), before);
        QDir(copy).removeRecursively();
    }
}

void TestCopySafety::modesOfCopies_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("item");     // what the source holds at "item"
    QTest::addColumn<quint32>("mode");     // the copy's mode
    QTest::addColumn<int>("owner");        // the copy's owner
    QTest::newRow("setuid file of 65534, copied by root") << false << "setuid file" << quint32(04755) << int(kNobody);
    QTest::newRow("setuid file, copied by a user") << true << "setuid file" << quint32(0755) << int(kNobody);
    QTest::newRow("setgid file, copied by a user") << true << "setgid file" << quint32(0750) << int(kNobody);
    QTest::newRow("private folder, copied by root") << false << "private folder" << quint32(0700) << int(kNobody);
    QTest::newRow("private folder, copied by a user") << true << "private folder" << quint32(0700) << int(kNobody);
    QTest::newRow("private file, copied by root") << false << "private file" << quint32(0600) << int(kNobody);
}

// Copies keep the source's permission bits and grant nothing more: setuid and setgid only with the
// owner, which only root gives.
void TestCopySafety::modesOfCopies()
{
    QFETCH(bool, asNobody);
    QFETCH(QString, item);
    QFETCH(quint32, mode);
    QFETCH(int, owner);
    if (!isRoot())
        QSKIP("needs root to own files as another user and to run as one");
    const SharedTempDir shared;
    const QString work = workFolderIn(shared);
    if (work.isEmpty())
        QSKIP("no folder every user can reach");
    const QString src = work + "/src";
    const QString copy = work + "/copy";
    const QString path = src + "/item";
    if (item.endsWith("file"))
        writeFile(path, "#!/bin/sh\n");
    else
        writeFile(path + "/diary.txt", "dear diary");
    // Owners first: giving one clears setuid and setgid.
    for (const QString &p : {src, path, path + "/diary.txt"})
        ::lchown(native(p).constData(), kNobody, kNobody);
    if (item.endsWith("file"))
        ::chmod(native(path).constData(), item == "setuid file" ? 04755 : item == "setgid file" ? 02750 : 0600);
    else
        ::chmod(native(path).constData(), 0700);
    ::chown(native(work).constData(), asNobody ? kNobody : 0, asNobody ? kNobody : 0);
    clock.letFilesAge();

    QVERIFY(inChild(asNobody, [&]() {
        const std::atomic<bool> go{false};
        copyTree(listing(src), src, copy, go);
        return true;
    }));
    QVERIFY(QFileInfo::exists(copy + "/item"));
    QCOMPARE(modeOf(copy + "/item"), mode);
    QCOMPARE(int(statOf(copy + "/item").st_uid), owner);
}

// A read-only (0555) source folder copied by a user: its copy is 0555 too, and still later passes
// copy new files into it, remove redundant ones from it, and the whole copy can be removed.
void TestCopySafety::readOnlyFolderNeverBlocksLaterPasses()
{
    if (!isRoot())
        QSKIP("needs root to run as another user");
    const SharedTempDir shared;
    const QString work = workFolderIn(shared);
    if (work.isEmpty())
        QSKIP("no folder every user can reach");
    const QString src = work + "/src";
    const QString copy = work + "/copy";
    const QString ro = src + "/ro";
    const auto asUser = [&](const std::function<bool()> &body) { return inChild(true, body); };
    QVERIFY(asUser([&]() {
        writeFile(src + "/top.txt", "t");
        writeFile(ro + "/one.txt", "1");
        writeFile(ro + "/gone.txt", "g");
        writeFile(ro + "/inner/two.txt", "2");
        return ::chmod(native(ro + "/inner").constData(), 0555) == 0 && ::chmod(native(ro).constData(), 0555) == 0
            && ::chmod(native(src).constData(), 0555) == 0;
    }));
    clock.letFilesAge();
    const std::atomic<bool> go{false};
    QVERIFY(asUser([&]() {
        copyTree(listing(src), src, copy, go);
        return true;
    }));
    QCOMPARE(modeOf(copy), quint32(0555));
    QCOMPARE(modeOf(copy + "/ro"), quint32(0555));
    QCOMPARE(modeOf(copy + "/ro/inner"), quint32(0555));
    QVERIFY(QFileInfo::exists(copy + "/ro/inner/two.txt"));

    // The source changes: files added, one removed, the folders read-only again.
    QVERIFY(asUser([&]() {
        ::chmod(native(src).constData(), 0755);
        ::chmod(native(ro).constData(), 0755);
        writeFile(src + "/top2.txt", "t2");
        writeFile(ro + "/new.txt", "new");
        QFile::remove(ro + "/gone.txt");
        return ::chmod(native(ro).constData(), 0555) == 0 && ::chmod(native(src).constData(), 0555) == 0;
    }));
    clock.letFilesAge();
    QVERIFY(asUser([&]() {
        const SourceTree now = listing(src);
        copyTree(now, src, copy, go);
        const RedundancyOutcome out = handleRedundant(makePassPlan(redundancyTask(src, copy, "atOnce")), now);
        return out.failed == 0;
    }));
    QVERIFY(QFileInfo::exists(copy + "/ro/new.txt"));
    QVERIFY(QFileInfo::exists(copy + "/top2.txt"));
    QVERIFY(!QFileInfo::exists(copy + "/ro/gone.txt"));
    QCOMPARE(modeOf(copy + "/ro"), quint32(0555));
    QCOMPARE(modeOf(copy), quint32(0555));

    // The whole copy goes too (as rotation or a redundant folder would remove it).
    QVERIFY(asUser([&]() { return removeTree(copy); }));
    QVERIFY(!QFileInfo::exists(copy));
}

// A change of mode (and, as root, of owner) alone in the source reaches the copy on the next pass,
// as a change of the copy's status: the copy's content is not written again (same inode).
void TestCopySafety::modeOrOwnerChangeAloneReachesCopy()
{
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    const QString copy = tmp.filePath("copy");
    writeFile(src + "/doc.txt", "doc");
    writeFile(src + "/dir/inner.txt", "inner");
    clock.letFilesAge();
    const std::atomic<bool> go{false};
    copyTree(listing(src), src, copy, go);
    const ino_t inode = statOf(copy + "/doc.txt").st_ino;
    QCOMPARE(modeOf(copy + "/doc.txt"), modeOf(src + "/doc.txt"));

    ::chmod(native(src + "/doc.txt").constData(), 0600);
    ::chmod(native(src + "/dir").constData(), 0710);
    if (isRoot())
        ::chown(native(src + "/doc.txt").constData(), kNobody, kNobody);
    // Kept, deleted or trashed: the mode is the source's either way.
    const RedundancyOutcome out = handleRedundant(makePassPlan(redundancyTask(src, copy, "notDel")), listing(src));
    QCOMPARE(out.updated, 2);
    QCOMPARE(modeOf(copy + "/doc.txt"), quint32(0600));
    QCOMPARE(modeOf(copy + "/dir"), quint32(0710));
    QCOMPARE(statOf(copy + "/doc.txt").st_ino, inode);
    if (isRoot())
        QCOMPARE(int(statOf(copy + "/doc.txt").st_uid), int(kNobody));
    // Nothing more to do the next time.
    QCOMPARE(handleRedundant(makePassPlan(redundancyTask(src, copy, "atOnce")), listing(src)).updated, 0);
}

void TestCopySafety::caseOnlyRenameOnFoldingCopy_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("delete at once") << "atOnce";
    QTest::newRow("recycle") << "recycle";
}

// On an exFAT copy folder (it folds case and keeps no modes), renaming the source folder Photos to
// photos must not lose the copy: the files copied anew land in the same folder, and the redundancy
// step takes Photos for photos instead of removing it. Modes the file system cannot store are no
// copy failure.
void TestCopySafety::caseOnlyRenameOnFoldingCopy()
{
    QFETCH(QString, mode);
    QTemporaryDir tmp;
    const QString mnt = tmp.filePath("mnt");
    const TestMount exfat = TestMount::exfat(tmp.filePath("exfat.img"), mnt);
    if (!exfat.ok())
        QSKIP("needs root, /dev/fuse, mount.exfat-fuse, mkfs.exfat and a loop device");
    qputenv("XDG_DATA_HOME", native(tmp.filePath("data")));

    const QString src = tmp.filePath("src");
    const QString copy = mnt + "/copy";
    for (const char *n : {"a.jpg", "b.jpg", "c.jpg"})
        writeFile(src + "/Photos/" + n, QByteArray("photo ") + n);
    writeFile(src + "/note.txt", "note");
    ::chmod(native(src + "/note.txt").constData(), 0600);
    clock.letFilesAge();
    const std::atomic<bool> go{false};
    copyTree(listing(src), src, copy, go);
    QCOMPARE(QDir(copy + "/Photos").entryList(QDir::Files).size(), 3);
    QVERIFY(QFileInfo::exists(copy + "/note.txt"));
    const fs::Dir copyDir = fs::openFolder(native(copy));
    QVERIFY(fs::foldsCase(copyDir));
    QVERIFY(!fs::foldsCase(fs::openFolder(native(src))));

    // The case-only rename, and the differential pass after it: the comparison finds photos/* new.
    QVERIFY(QDir().rename(src + "/Photos", src + "/photos.tmp") && QDir().rename(src + "/photos.tmp", src + "/photos"));
    clock.letFilesAge();
    const SourceTree now = listing(src);
    ChangeSets changes;
    changes.newDirs.push_back(now.find("photos"));
    for (const char *n : {"a.jpg", "b.jpg", "c.jpg"})
        changes.newFiles.push_back(now.find(QByteArray("photos/") + n));
    QVERIFY(changes.newDirs.front() >= 0 && changes.newFiles.back() >= 0);
    PassPlan plan = makePassPlan(redundancyTask(src, copy, mode));
    plan.fullCopy = false;
    copyChanges(plan, changes, now, go, nullptr);
    const RedundancyOutcome out = handleRedundant(plan, now);
    QCOMPARE(out.handled, 0);
    QDir photos(copy + "/photos");
    QCOMPARE(photos.entryList(QDir::Files).size(), 3);
    QFile a(copy + "/photos/a.jpg");
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), QByteArray("photo a.jpg"));
    // And it stays so on the pass after.
    QCOMPARE(handleRedundant(plan, listing(src)).handled, 0);
    QCOMPARE(QDir(copy + "/photos").entryList(QDir::Files).size(), 3);
}

QTEST_GUILESS_MAIN(TestCopySafety)
#include "tst_copysafety.moc"
