#include "common/Time.h"
#include "engine/Copying.h"
#include "engine/VersionSpace.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/Sql.h"
#include "support/MockClock.h"
#include "support/TestSupport.h"
#include "support/TestTask.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// Versions that cost only what changed, against a real encrypted main.db, real folders and real file
// systems on loop images: which files a new version shares with the one before it, that what is
// shared never changes afterwards, rotation, and the file systems where nothing can be shared; and
// whole full passes of the worker, which leave the copies already equal to their files as they stand.
class TestVersionSharing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sharesUnchangedFilesOnly();
    void laterChangeNeverShowsInOlderVersions();
    void rotationKeepsNewerVersionsWhole();
    void fullPassRewriteSharesEqualContent();
    void fullPassRewritesWhatOnlyLooksEqual_data();
    void fullPassRewritesWhatOnlyLooksEqual();
    void fullPassNeverWritesAVersionsFile_data();
    void fullPassNeverWritesAVersionsFile();
    void md5PassesKeepEqualCopiesWithTheirDigests();
    void anotherFileSystemCopies();
    void btrfsClonesTheFirstVersion();
    void exfatWithoutHardLinksCopies();
    void spaceCountsSharedFilesOnce();

private:
    QTemporaryDir *m_tmp = nullptr;
    QString m_copy, m_saveDir;
    TaskRecord m_task;
    std::atomic<bool> m_stop{false};
    QStringList m_mounts;   // unmounted in cleanup, last first
    QStringList m_loops;    // loop devices detached in cleanup
    MockClock m_clock;      // files age, and passes get versions of their own, by moving it

    void useFolders(const QString &copy, const QString &saveDir);
    // withLinkAndModes: a symbolic link and a private file, which exFAT cannot hold.
    void fillCopy(bool withLinkAndModes = true);
    VersionResult version();
    QString newestVersion() const;
    QString mountImage(const QString &type);
};

static const QString kConnection = QStringLiteral("main");

// The files of the copy folder in fillCopy, relative to it.
static const QStringList kFiles = {"top.txt", ".hidden", "a/one.txt", "a/b/deep.txt", "a/b/private.txt", "big.bin"};

static struct stat statOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The permission bits a version's file stands for: the mode recorded with it where it is kept
// without write permission, else its own.
static mode_t keptModeOf(const QString &path)
{
    char text[16] = {};
    const ssize_t n = ::lgetxattr(QFile::encodeName(path).constData(), "user.qinglange.mode", text, sizeof text - 1);
    return n > 0 ? mode_t(QByteArray(text, n).toUInt(nullptr, 8)) : statOf(path).st_mode & 07777;
}

static QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

static bool sameFile(const QString &a, const QString &b)
{
    const struct stat x = statOf(a), y = statOf(b);
    return x.st_ino != 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Replaces a file of the copy folder the way the engine does: a new file renamed over the old one,
// with the modification time given (the source's).
static void replaceInCopy(const QString &path, const QByteArray &content, const QString &scratch)
{
    const struct stat before = statOf(path);
    writeFile(scratch, content);
    std::atomic<bool> stop{false};
    QVERIFY(copyFileTo(scratch, path, stop));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// Writes the first byte of path anew, flipped, and gives the file back its times: a change that
// neither its size nor its modification time shows.
static void flipFirstByte(const QString &path)
{
    const struct stat before = statOf(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    char c = 0;
    QVERIFY(f.getChar(&c));
    QVERIFY(f.seek(0));
    QVERIFY(f.putChar(char(c ^ 0x20)));
    f.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

// A task whose every pass is a full one, with a version due after each, kept in the folder
// versions beside its source.
struct FullPassTask : TestTask {
    FullPassTask()
    {
        record.fullScan = true;
        record.setting.exclude.enable = false;
        TaskSetting::Version &v = record.setting.version;
        v.enable = true;
        v.num = 5;
        v.day = v.hour = v.minute = 0;
        v.nameTpl = "mmdd-hhiiss";
        v.saveDir = dir.path() + "/versions";
        QDir().mkpath(v.saveDir);
    }

    // One whole pass of the worker; the next is a full one again.
    PassReport pass()
    {
        const PassReport report = TestTask::pass();
        record.fullScan = true;
        record.diffScan = false;
        return report;
    }

    // The folder of the task's newest version.
    QString newestVersion() const
    {
        const QList<QVariantMap> rows =
            queryAll(QString("select * from ver where tid = %1 order by time desc").arg(record.id), kConnection);
        return rows.isEmpty() ? QString() : record.setting.version.saveDir + "/" + rows.first().value("name").toString();
    }

    // The snapshot's rows by the path below the source.
    QMap<QString, QVariantMap> rowsByPath() const
    {
        QMap<QString, QVariantMap> out;
        for (const QVariantMap &row : rows())
            out.insert(row.value("path").toString().mid(record.targetPath.size() + 1), row);
        return out;
    }
};

void TestVersionSharing::initTestCase()
{
    initTestEnvironment();
}

void TestVersionSharing::init()
{
    freshAppFolder();
    openDatabase(kConnection);
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    m_task = TaskRecord();
    m_task.id = 7;
    m_task.targetPath = m_tmp->filePath("src");
    m_task.fullScan = true;
    m_task.setting.version.enable = true;
    m_task.setting.version.num = 5;
    m_task.setting.version.day = 0;
    m_task.setting.version.hour = 0;
    m_task.setting.version.minute = 0; // due on every pass
    m_task.setting.version.nameTpl = "mmdd-hhiiss";
    useFolders(m_tmp->filePath("copy"), m_tmp->filePath("versions"));
    m_stop = false;
}

void TestVersionSharing::cleanup()
{
    for (auto it = m_mounts.crbegin(); it != m_mounts.crend(); ++it)
        ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    for (const QString &loop : qAsConst(m_loops))
        QProcess::execute("losetup", {"-d", loop});
    m_mounts.clear();
    m_loops.clear();
    QVERIFY(!QSqlDatabase::contains("t_main_7"));
    closeDatabase(kConnection);
    delete m_tmp;
    m_tmp = nullptr;
}

void TestVersionSharing::useFolders(const QString &copy, const QString &saveDir)
{
    m_copy = copy;
    m_saveDir = saveDir;
    m_task.savePath = copy;
    m_task.setting.version.saveDir = saveDir;
    QVERIFY(QDir().mkpath(saveDir));
}

void TestVersionSharing::fillCopy(bool withLinkAndModes)
{
    for (const QString &f : kFiles)
        writeFile(m_copy + "/" + f, f.toUtf8() + " first");
    writeFile(m_copy + "/big.bin", QByteArray(256 * 1024, 'b'));
    if (withLinkAndModes) {
        QVERIFY(QFile::setPermissions(m_copy + "/a/b/private.txt", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QFile::link("one.txt", m_copy + "/a/toOne"));
    }
    // Files written a moment ago have the stamp's tick behind them before the version starts.
    QThread::msleep(20);
}

VersionResult TestVersionSharing::version()
{
    // Versions made within a second take the next free seconds as their times: back to the past,
    // so that the next one is due at once.
    execSql("update ver set time = time - 100", kConnection);
    const VersionResult r = makeVersion(makePassPlan(m_task), 1, m_stop);
    if (!r.reason.isEmpty())
        qInfo() << r.reason;
    return r;
}

QString TestVersionSharing::newestVersion() const
{
    const QList<QVariantMap> rows = queryAll("select * from ver where tid = 7 order by time desc", kConnection);
    return rows.isEmpty() ? QString() : m_saveDir + "/" + rows.first().value("name").toString();
}

// A file system of the given type on a loop image of the test's own, mounted in the temporary
// folder; empty (the test then skips) when this machine cannot make or mount one.
QString TestVersionSharing::mountImage(const QString &type)
{
    if (::geteuid() != 0)
        return QString();
    const QString image = m_tmp->filePath(type + ".img");
    const QString dir = m_tmp->filePath(type);
    QDir().mkpath(dir);
    QFile img(image);
    if (!img.open(QIODevice::WriteOnly) || !img.resize(type == "btrfs" ? 256 << 20 : 64 << 20))
        return QString();
    img.close();
    const QString mkfs = type == "btrfs" ? "mkfs.btrfs" : "mkfs.exfat";
    if (QProcess::execute(mkfs, type == "btrfs" ? QStringList{"-q", image} : QStringList{image}) != 0)
        return QString();
    QProcess losetup;
    losetup.start("losetup", {"-f", "--show", image});
    if (!losetup.waitForFinished() || losetup.exitCode() != 0)
        return QString();
    const QString loop = QString::fromUtf8(losetup.readAllStandardOutput()).trimmed();
    m_loops.append(loop);
    const int mounted = type == "btrfs" ? QProcess::execute("mount", {"-t", "btrfs", loop, dir})
                                        : QProcess::execute("mount.exfat-fuse", {loop, dir});
    if (mounted != 0)
        return QString();
    m_mounts.append(dir);
    return dir;
}

// After a change, the new version holds the new content of every changed file and shares every
// other file with the version before it: the same file, not a copy. A change at equal size and
// time (what MD5 mode copies again), and a change of permissions alone, are changes too.
void TestVersionSharing::sharesUnchangedFilesOnly()
{
    fillCopy();
    const VersionResult first = version();
    QVERIFY(first);
    QCOMPARE(first.counts.linked, 0);
    QCOMPARE(first.counts.links, 1);
    const QString v1 = newestVersion();

    replaceInCopy(m_copy + "/a/one.txt", "a/one.txt second", m_tmp->filePath("scratch"));
    replaceInCopy(m_copy + "/top.txt", "top.txt FIRST", m_tmp->filePath("scratch")); // same size and time
    QCOMPARE(statOf(m_copy + "/top.txt").st_mtim.tv_sec, statOf(v1 + "/top.txt").st_mtim.tv_sec);
    QCOMPARE(statOf(m_copy + "/top.txt").st_size, statOf(v1 + "/top.txt").st_size);
    QVERIFY(QFile::setPermissions(m_copy + "/a/b/deep.txt", QFileDevice::ReadOwner));
    writeFile(m_copy + "/a/new.txt", "new");
    QThread::msleep(20);

    const VersionResult second = version();
    QVERIFY(second);
    const QString v2 = newestVersion();
    QVERIFY(v2 != v1);
    const QStringList changed = {"a/one.txt", "top.txt", "a/b/deep.txt"};
    for (const QString &f : kFiles) {
        QCOMPARE(sameFile(v1 + "/" + f, v2 + "/" + f), !changed.contains(f));
        QCOMPARE(contentOf(v2 + "/" + f), contentOf(m_copy + "/" + f));
    }
    QCOMPARE(second.counts.linked, qint64(kFiles.size() - changed.size()));
    QCOMPARE(contentOf(v2 + "/a/one.txt"), QByteArray("a/one.txt second"));
    QCOMPARE(contentOf(v2 + "/top.txt"), QByteArray("top.txt FIRST"));
    QCOMPARE(contentOf(v1 + "/top.txt"), QByteArray("top.txt first"));
    QCOMPARE(keptModeOf(v2 + "/a/b/deep.txt"), mode_t(0400));
    QCOMPARE(keptModeOf(v1 + "/a/b/deep.txt"), keptModeOf(v1 + "/a/one.txt"));
    QCOMPARE(keptModeOf(v2 + "/a/b/private.txt"), mode_t(0600));
    // Kept without write permission, so that an edit in place cannot reach the versions sharing it.
    QCOMPARE(statOf(v2 + "/a/b/private.txt").st_mode & 07777, mode_t(0400));
    QCOMPARE(contentOf(v2 + "/a/new.txt"), QByteArray("new"));
    QCOMPARE(QFileInfo(v2 + "/a/toOne").symLinkTarget(), QFileInfo(m_copy + "/a/one.txt").absoluteFilePath().replace(m_copy, v2));
    // Nothing of the copy folder itself is ever shared: its files get written to.
    for (const QString &f : kFiles)
        QVERIFY(!sameFile(m_copy + "/" + f, v2 + "/" + f));
}

// Whatever happens to the copy folder afterwards (a file written into in place, replaced, its
// permissions changed), the versions keep what they held.
void TestVersionSharing::laterChangeNeverShowsInOlderVersions()
{
    fillCopy();
    QVERIFY(version());
    const QString v1 = newestVersion();
    QVERIFY(version());
    const QString v2 = newestVersion();
    QVERIFY(sameFile(v1 + "/a/one.txt", v2 + "/a/one.txt"));

    {
        QFile inPlace(m_copy + "/a/one.txt");
        QVERIFY(inPlace.open(QIODevice::ReadWrite));
        inPlace.write("OVERWRITTEN");
    }
    replaceInCopy(m_copy + "/a/b/deep.txt", "replaced", m_tmp->filePath("scratch"));
    QVERIFY(QFile::setPermissions(m_copy + "/top.txt", QFileDevice::ReadOwner));
    QThread::msleep(20);
    QVERIFY(version());
    const QString v3 = newestVersion();

    for (const QString &v : {v1, v2}) {
        QCOMPARE(contentOf(v + "/a/one.txt"), QByteArray("a/one.txt first"));
        QCOMPARE(contentOf(v + "/a/b/deep.txt"), QByteArray("a/b/deep.txt first"));
        QVERIFY((statOf(v + "/top.txt").st_mode & 07777) != 0400);
    }
    QCOMPARE(contentOf(v3 + "/a/one.txt").left(11), QByteArray("OVERWRITTEN"));
    QCOMPARE(contentOf(v3 + "/a/b/deep.txt"), QByteArray("replaced"));
    QCOMPARE(statOf(v3 + "/top.txt").st_mode & 07777, mode_t(0400));
    QVERIFY(sameFile(v2 + "/big.bin", v3 + "/big.bin"));
}

// The oldest version goes as its names: files it shares with newer versions stay theirs, whole.
void TestVersionSharing::rotationKeepsNewerVersionsWhole()
{
    m_task.setting.version.num = 2;
    fillCopy();
    QVERIFY(version());
    const QString v1 = newestVersion();
    QVERIFY(version());
    const QString v2 = newestVersion();
    replaceInCopy(m_copy + "/a/one.txt", "a/one.txt third", m_tmp->filePath("scratch"));
    QThread::msleep(20);
    QVERIFY(version());
    const QString v3 = newestVersion();

    QVERIFY(!QFileInfo::exists(v1));
    QCOMPARE(queryAll("select * from ver where tid = 7", kConnection).size(), 2);
    QCOMPARE(QDir(m_saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
    for (const QString &f : kFiles) {
        QCOMPARE(contentOf(v2 + "/" + f), f == "a/one.txt" ? QByteArray("a/one.txt first") : contentOf(m_copy + "/" + f));
        QCOMPARE(contentOf(v3 + "/" + f), contentOf(m_copy + "/" + f));
    }
    QCOMPARE(statOf(v2 + "/big.bin").st_nlink, nlink_t(2)); // v2 and v3: v1's name is gone
    QCOMPARE(statOf(v2 + "/a/one.txt").st_nlink, nlink_t(1));
}

// A full pass writes every file of the copy folder anew, same bytes and times: the next version
// still shares each file whose bytes equal the previous version's, and only those, so two versions
// of a copy in which one file changed take little more than one.
void TestVersionSharing::fullPassRewriteSharesEqualContent()
{
    fillCopy();
    writeFile(m_copy + "/large.bin", QByteArray(2 << 20, 'L'));
    QThread::msleep(20);
    QVERIFY(version());
    const QString v1 = newestVersion();

    const QString scratch = m_tmp->filePath("scratch");
    QStringList all = kFiles;
    all.append("large.bin");
    for (const QString &f : all)
        replaceInCopy(m_copy + "/" + f, contentOf(m_copy + "/" + f), scratch);
    replaceInCopy(m_copy + "/top.txt", "top.txt FIRST", scratch); // same size and time, other bytes
    // As a pass gives it the source's mode.
    QVERIFY(QFile::setPermissions(m_copy + "/a/b/private.txt", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QThread::msleep(20);

    const VersionResult second = version();
    QVERIFY(second);
    const QString v2 = newestVersion();
    for (const QString &f : all) {
        QVERIFY2(sameFile(v1 + "/" + f, v2 + "/" + f) == (f != "top.txt"), qPrintable(f));
        QCOMPARE(contentOf(v2 + "/" + f), contentOf(m_copy + "/" + f));
    }
    QCOMPARE(second.counts.linked, qint64(all.size() - 1));
    QCOMPARE(second.counts.compared, qint64(all.size() - 1));
    QCOMPARE(contentOf(v1 + "/top.txt"), QByteArray("top.txt first"));

    std::atomic<bool> stop{false};
    const QString n1 = QFileInfo(v1).fileName(), n2 = QFileInfo(v2).fileName();
    const qint64 one = measureVersionSpace(m_saveDir, {n1}, stop).bytes;
    const qint64 both = measureVersionSpace(m_saveDir, {n1, n2}, stop).bytes;
    QVERIFY2(both < one * 12 / 10, qPrintable(QString("%1 against %2").arg(both).arg(one)));
}

// A full pass compares every copy that looks like its file by size and time with the file's bytes:
// one that only looks equal (a byte flipped in the source or in the copy, the times given back) is
// written anew, and the version after it holds the file's bytes while the version before keeps what
// it held. Every other copy stays the very file it was, which the new version shares with the one
// before; all of them count as backed up, with rows for all.
void TestVersionSharing::fullPassRewritesWhatOnlyLooksEqual_data()
{
    QTest::addColumn<bool>("inCopy");
    QTest::newRow("byte flipped in the source") << false;
    QTest::newRow("byte flipped in the copy") << true;
}

void TestVersionSharing::fullPassRewritesWhatOnlyLooksEqual()
{
    QFETCH(bool, inCopy);
    FullPassTask t;
    const QStringList files = {"look.txt", "same.txt", "deep/big.bin"};
    writeFile(t.src("look.txt"), "looks the same");
    writeFile(t.src("same.txt"), "same content");
    writeFile(t.src("deep/big.bin"), QByteArray(300 * 1024, 'b'));
    m_clock.letFilesAge();
    QCOMPARE(t.pass().outcome, Outcome::Success);
    const QString v1 = t.newestVersion();
    QCOMPARE(contentOf(v1 + "/look.txt"), QByteArray("looks the same"));
    QMap<QString, ino_t> inodes;
    for (const QString &f : files)
        inodes.insert(f, statOf(t.copy(f)).st_ino);

    flipFirstByte(inCopy ? t.copy("look.txt") : t.src("look.txt"));
    QCOMPARE(statOf(t.copy("look.txt")).st_mtim.tv_nsec, statOf(t.src("look.txt")).st_mtim.tv_nsec);
    QVERIFY(contentOf(t.copy("look.txt")) != contentOf(t.src("look.txt")));
    m_clock.letFilesAge();
    const PassReport r = t.pass();
    QCOMPARE(r.outcome, Outcome::Success);
    const QString v2 = t.newestVersion();
    QVERIFY(v2 != v1);

    const QByteArray now = inCopy ? QByteArray("looks the same") : QByteArray("Looks the same");
    QCOMPARE(contentOf(t.copy("look.txt")), now);
    QVERIFY(statOf(t.copy("look.txt")).st_ino != inodes.value("look.txt"));
    QCOMPARE(contentOf(v2 + "/look.txt"), now);
    QCOMPARE(contentOf(v1 + "/look.txt"), QByteArray("looks the same"));
    // The copy put right holds what the version before holds: shared by its bytes.
    QCOMPARE(sameFile(v1 + "/look.txt", v2 + "/look.txt"), inCopy);
    for (const QString &f : {QString("same.txt"), QString("deep/big.bin")}) {
        QCOMPARE(statOf(t.copy(f)).st_ino, inodes.value(f));
        QVERIFY2(sameFile(v1 + "/" + f, v2 + "/" + f), qPrintable(f));
        QCOMPARE(contentOf(v2 + "/" + f), contentOf(t.src(f)));
    }
    qint64 bytes = 0;
    for (const QString &f : files)
        bytes += QFileInfo(t.src(f)).size();
    QCOMPARE(r.bytesCopied, bytes);
    QCOMPARE(r.failedCount, 0);
    const QMap<QString, QVariantMap> rows = t.rowsByPath();
    for (const QString &f : files)
        QVERIFY2(rows.contains(f), qPrintable(f));
}

// A copy that is a version's file under a second name (a link made by hand, or left by an older
// program) is never written into nor given a mode in place, whether its bytes equal the source's
// or not: the pass names a new copy over it, and the version keeps its bytes, its mode and the mode
// recorded with it.
void TestVersionSharing::fullPassNeverWritesAVersionsFile_data()
{
    QTest::addColumn<bool>("otherBytes");
    QTest::newRow("same bytes") << false;
    QTest::newRow("other bytes at the same size and time") << true;
}

void TestVersionSharing::fullPassNeverWritesAVersionsFile()
{
    QFETCH(bool, otherBytes);
    FullPassTask t;
    writeFile(t.src("kept.txt"), "kept by the version");
    m_clock.letFilesAge();
    QCOMPARE(t.pass().outcome, Outcome::Success);
    const QString kept = t.newestVersion() + "/kept.txt";
    QVERIFY(QFile::remove(t.copy("kept.txt")));
    QVERIFY(::link(QFile::encodeName(kept).constData(), QFile::encodeName(t.copy("kept.txt")).constData()) == 0);
    const struct stat before = statOf(kept);
    const mode_t recorded = keptModeOf(kept);
    QCOMPARE(before.st_mtim.tv_nsec, statOf(t.src("kept.txt")).st_mtim.tv_nsec);
    if (otherBytes)
        flipFirstByte(t.src("kept.txt"));

    m_clock.letFilesAge();
    QCOMPARE(t.pass().outcome, Outcome::Success);
    QCOMPARE(contentOf(kept), QByteArray("kept by the version"));
    QCOMPARE(statOf(kept).st_mode, before.st_mode);
    QCOMPARE(keptModeOf(kept), recorded);
    QVERIFY(!sameFile(kept, t.copy("kept.txt")));
    QCOMPARE(contentOf(t.copy("kept.txt")), contentOf(t.src("kept.txt")));
    QCOMPARE(statOf(t.copy("kept.txt")).st_mode & 07777, statOf(t.src("kept.txt")).st_mode & 07777);
}

// MD5 passes keep the copies equal to their files too, and take the digests of the rows they write
// from the bytes they compared: the first pass of a task made anew over the copy folder an earlier
// task left (the same files, times and modes), and a later one after the same edit at equal size and
// time in a file and in its copy.
void TestVersionSharing::md5PassesKeepEqualCopiesWithTheirDigests()
{
    FullPassTask t;
    t.record.setting.contrast.md5 = true;
    QMap<QString, QByteArray> files = {{"a.txt", "alpha"}, {"d/b.bin", QByteArray(200 * 1024, 'z')}};
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(t.src(it.key()), it.value());
    QCOMPARE(QProcess::execute("cp", {"-a", t.record.targetPath, t.record.savePath}), 0);
    QMap<QString, ino_t> inodes;
    for (const QString &f : files.keys())
        inodes.insert(f, statOf(t.copy(f)).st_ino);
    for (int pass = 1; pass <= 2; ++pass) {
        m_clock.letFilesAge();
        QCOMPARE(t.pass().outcome, Outcome::Success);
        const QMap<QString, QVariantMap> rows = t.rowsByPath();
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            QCOMPARE(statOf(t.copy(it.key())).st_ino, inodes.value(it.key()));
            QCOMPARE(contentOf(t.copy(it.key())), it.value());
            QCOMPARE(rows.value(it.key()).value("md5").toString(),
                     QString(QCryptographicHash::hash(it.value(), QCryptographicHash::Md5).toHex()));
        }
        flipFirstByte(t.src("a.txt"));
        flipFirstByte(t.copy("a.txt"));
        files["a.txt"] = "Alpha";
    }
}

// The previous version lies on another file system than the new one (here: moved onto a tmpfs
// mounted where it stood): nothing can be shared, every file is copied.
void TestVersionSharing::anotherFileSystemCopies()
{
    if (::geteuid() != 0)
        QSKIP("mounting needs root");
    fillCopy();
    QVERIFY(version());
    const QString v1 = newestVersion();
    const QString aside = m_tmp->filePath("aside");
    QCOMPARE(QProcess::execute("cp", {"-a", v1, aside}), 0);
    QVERIFY(QDir(v1).removeRecursively());
    QVERIFY(QDir().mkdir(v1));
    if (::mount("tmpfs", QFile::encodeName(v1).constData(), "tmpfs", 0, "size=8m") != 0)
        QSKIP("cannot mount a tmpfs here");
    m_mounts.append(v1);
    QCOMPARE(QProcess::execute("cp", {"-a", aside + "/.", v1}), 0);
    QCOMPARE(contentOf(v1 + "/a/one.txt"), QByteArray("a/one.txt first"));

    const VersionResult second = version();
    QVERIFY(second);
    const QString v2 = newestVersion();
    QCOMPARE(second.counts.linked, 0);
    QCOMPARE(second.counts.copied + second.counts.cloned, qint64(kFiles.size()));
    for (const QString &f : kFiles) {
        QCOMPARE(contentOf(v2 + "/" + f), contentOf(m_copy + "/" + f));
        QCOMPARE(statOf(v2 + "/" + f).st_nlink, nlink_t(1));
    }
}

// On btrfs the first version's files are clones of the copy folder's (their blocks shared, as the
// file system reports), and the next version shares the unchanged ones by name as anywhere.
void TestVersionSharing::btrfsClonesTheFirstVersion()
{
    const QString root = mountImage("btrfs");
    if (root.isEmpty())
        QSKIP("no btrfs image here (needs root, btrfs-progs and loop devices)");
    useFolders(root + "/copy", root + "/versions");
    fillCopy();
    const VersionResult first = version();
    QVERIFY(first);
    QCOMPARE(first.counts.cloned, qint64(kFiles.size()));
    const QString v1 = newestVersion();

    // The block map of the version's file says its blocks are shared (with the copy folder's).
    const int fd = ::open(QFile::encodeName(v1 + "/big.bin").constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QByteArray buffer(sizeof(struct fiemap) + 8 * sizeof(struct fiemap_extent), '\0');
    auto *map = reinterpret_cast<struct fiemap *>(buffer.data());
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 8;
    QVERIFY(::ioctl(fd, FS_IOC_FIEMAP, map) == 0);
    ::close(fd);
    QVERIFY(map->fm_mapped_extents > 0);
    QVERIFY(map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED);
    QCOMPARE(contentOf(v1 + "/big.bin"), QByteArray(256 * 1024, 'b'));

    replaceInCopy(m_copy + "/a/one.txt", "a/one.txt second", m_tmp->filePath("scratch"));
    QThread::msleep(20);
    const VersionResult second = version();
    QVERIFY(second);
    QCOMPARE(second.counts.linked, qint64(kFiles.size() - 1));
    QCOMPARE(second.counts.cloned, 1);
    QCOMPARE(contentOf(newestVersion() + "/a/one.txt"), QByteArray("a/one.txt second"));
}

// exFAT keeps no hard links (nor modes, nor symbolic links): versions there are whole copies, as
// they always were; the missing modes are no failure, a link it cannot hold is said.
void TestVersionSharing::exfatWithoutHardLinksCopies()
{
    if (!QFileInfo::exists("/dev/fuse"))
        QSKIP("no FUSE here");
    const QString root = mountImage("exfat");
    if (root.isEmpty())
        QSKIP("no exFAT image here (needs root, exfat-fuse, exfatprogs and loop devices)");
    for (const QString &copyOn : {QString("ext"), QString("exfat")}) {
        QVERIFY(execSql("delete from ver", kConnection));
        useFolders(copyOn == "ext" ? m_tmp->filePath("copy-" + copyOn) : root + "/copy", root + "/versions-" + copyOn);
        fillCopy(copyOn == "ext");
        const VersionResult first = version();
        QVERIFY2(first, qPrintable(copyOn + first.reason));
        QCOMPARE(first.counts.linksNotKept, copyOn == "ext" ? 1 : 0);
        QCOMPARE(first.reason.isEmpty(), copyOn != "ext");
        const QString v1 = newestVersion();
        replaceInCopy(m_copy + "/a/one.txt", "a/one.txt second", m_tmp->filePath("scratch"));
        QThread::msleep(20);
        const VersionResult second = version();
        QVERIFY2(second, qPrintable(second.reason));
        const QString v2 = newestVersion();
        QCOMPARE(second.counts.linked, 0);
        for (const QString &f : kFiles) {
            QCOMPARE(contentOf(v2 + "/" + f), contentOf(m_copy + "/" + f));
            QVERIFY(!sameFile(v1 + "/" + f, v2 + "/" + f));
        }
        QCOMPARE(contentOf(v1 + "/a/one.txt"), QByteArray("a/one.txt first"));
    }
}

// The space of a task's versions counts every file once, as du does over all of them together.
void TestVersionSharing::spaceCountsSharedFilesOnce()
{
    fillCopy();
    QVERIFY(version());
    writeFile(m_copy + "/a/more.bin", QByteArray(100 * 1024, 'm'));
    QThread::msleep(20);
    QVERIFY(version());
    QStringList names, paths;
    for (const QVariantMap &row : queryAll("select * from ver where tid = 7 order by time desc", kConnection)) {
        names.append(row.value("name").toString());
        paths.append(m_saveDir + "/" + names.last());
    }
    names.append("gone"); // a row whose folder is missing counts nothing
    std::atomic<bool> stop{false};
    const VersionSpace space = measureVersionSpace(m_saveDir, names, stop);
    QCOMPARE(space.versions, 2);

    QProcess du;
    du.start("du", QStringList{"-s", "-B1"} + paths);
    QVERIFY(du.waitForFinished() && du.exitCode() == 0);
    qint64 total = 0;
    for (const QByteArray &line : du.readAllStandardOutput().split('\n'))
        total += line.split('\t').value(0).toLongLong();
    QCOMPARE(space.bytes, total);
    // Twice the first version's own files would be more: the shared ones count once.
    QVERIFY(space.bytes < 2 * (256 + 100) * 1024);
}

QTEST_GUILESS_MAIN(TestVersionSharing)
#include "tst_versionsharing.moc"
