/*
 * Moves files, folders and links to the trash and then reads the trash folders back from disk,
 * checking both the item's new place and the info file that records its origin. init() gives each
 * run a fresh temporary folder and points XDG_DATA_HOME into it, and cleanup() unmounts whatever a
 * test mounted before removing that folder. Tests about other volumes mount a small tmpfs and are
 * skipped where mounting is not permitted. Refusals are checked from both sides: the item must
 * still be there, and no trash entry may be left behind.
 */
#include "platform/Trash.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// The trash must really take an item, as a file manager expects to find it, or leave it alone.
// Every trash here lives in a temporary data folder or on a temporary volume.
class TestTrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void landsInHomeTrashWithInfo_data();
    void landsInHomeTrashWithInfo();
    void sameNameTwiceKeepsBoth();
    void folderIsOneItemAndLinkIsTheLinkAlone();
    void noUsableHomeTrashLeavesItem();
    void missingItemIsRefused();
    void otherVolumeUsesItsOwnTrash_data();
    void otherVolumeUsesItsOwnTrash();
    void readOnlyVolumeLeavesItem();
    void folderHoldingMountStays();
    void movesFromTheOpenedFolderNeverThroughALink();

private:
    // Made by init() and deleted by cleanup(), which run around every data row too, so no row sees
    // the trash of another.
    QTemporaryDir *m_tmp = nullptr;
    QString m_dataHome;
    // Where the tmpfs of the running test sits, empty when there is none. It holds one path, so a
    // test can have only one mount cleaned up.
    QString m_mount;
    QString trash() const { return m_dataHome + "/Trash"; }
    bool mountTmpfs(const QString &where);
};

struct TrashInfo {
    QString path;
    QString date;
};

// Returns empty fields when the file can't be opened or doesn't begin with the "[Trash Info]"
// line, so a broken info file shows up as a failed path comparison in the caller.
static TrashInfo readInfo(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    TrashInfo info;
    if (lines.value(0) != "[Trash Info]")
        return {};
    for (const QByteArray &line : lines) {
        // "Path=" is 5 characters and "DeletionDate=" is 13, hence the offsets. The escapes stand
        // for bytes, so they are undone before decoding UTF-8: "%E6%8A%A5" gives three bytes, then
        // the one character 报.
        if (line.startsWith("Path="))
            info.path = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5)));
        if (line.startsWith("DeletionDate="))
            info.date = QString::fromLatin1(line.mid(13));
    }
    return info;
}

// Hidden entries are listed so that a stray ".Trash-…" folder is noticed, and System brings in
// links whose target is gone. Sorting by name lets callers compare whole lists; a missing folder
// gives an empty list.
static QStringList names(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void TestTrash::initTestCase()
{
    initTestEnvironment();
}

void TestTrash::init()
{
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    // Not created: the trash must make its own folders, not fall back to anything nearby.
    m_dataHome = m_tmp->filePath("xdg/data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome));
    // A trash wrongly made relative to the current directory would land in the temporary folder,
    // where the tests can see it.
    QDir::setCurrent(m_tmp->filePath("."));
}

void TestTrash::cleanup()
{
    // The unmount comes before the folder is deleted, since a mount point can't be removed.
    // MNT_DETACH takes the mount out of the tree even while something still uses it.
    if (!m_mount.isEmpty())
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    m_mount.clear();
    // Step out of the temporary folder before it is deleted, or the process would be left in a
    // directory that no longer exists.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    delete m_tmp;
    m_tmp = nullptr;
}

// Returns false when the mount is refused, usually for lack of privilege, and callers then skip.
// The path is recorded only after success, so cleanup() never unmounts something this test did not
// mount.
bool TestTrash::mountTmpfs(const QString &where)
{
    QDir().mkpath(where);
    if (::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, "size=4m") != 0)
        return false;
    m_mount = where;
    return true;
}

// The long name takes 82 × 3 + 4 = 250 bytes in UTF-8, which is valid for a file; with the 10
// bytes of ".trashinfo" it would be 260.
void TestTrash::landsInHomeTrashWithInfo_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "report.txt";
    QTest::newRow("needs percent-encoding") << "报告 100%#?.txt";
    // Its info file name would pass the 255-byte limit unless the trash name is shortened.
    QTest::newRow("long Chinese name") << QString(82, QChar(0x6587)) + ".txt";
}

void TestTrash::landsInHomeTrashWithInfo()
{
    QFETCH(QString, name);
    const QString item = writeFile(m_tmp->filePath("src/" + name), "content");
    // Same layout as the info file's date, largest unit first, so comparing the strings compares
    // the times. Both stop at whole seconds, so a move within the same second still passes the >=
    // below.
    const QString before = QDateTime::currentDateTime().toString("yyyy-MM-ddThh:mm:ss");

    QVERIFY(moveToTrash(item));

    QVERIFY(!QFileInfo::exists(item));
    const QStringList trashed = names(trash() + "/files");
    QCOMPARE(trashed.size(), 1);
    // The name is taken from the listing because a long one may have been shortened; the info file
    // must carry that same name plus ".trashinfo".
    QFile landed(trash() + "/files/" + trashed.first());
    QVERIFY(landed.open(QIODevice::ReadOnly));
    QCOMPARE(landed.readAll(), QByteArray("content"));
    QCOMPARE(names(trash() + "/info"), QStringList{trashed.first() + ".trashinfo"});
    const TrashInfo info = readInfo(trash() + "/info/" + trashed.first() + ".trashinfo");
    QCOMPARE(info.path, QFileInfo(item).absoluteFilePath());
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(info.date).hasMatch());
    QVERIFY(info.date >= before);
    // The fault seen with the toolkit's own trash: a "files" folder made in the current directory.
    QVERIFY(!QFileInfo::exists(m_tmp->filePath("files")));
    // Neither the group nor others may read the trash folder.
    QCOMPARE(QFileInfo(trash()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

void TestTrash::sameNameTwiceKeepsBoth()
{
    const QString first = writeFile(m_tmp->filePath("a/same.txt"), "first");
    const QString second = writeFile(m_tmp->filePath("b/same.txt"), "second");
    QVERIFY(moveToTrash(first));
    QVERIFY(moveToTrash(second));

    const QStringList trashed = names(trash() + "/files");
    QCOMPARE(trashed.size(), 2);
    // Keyed by the recorded origin, since the test doesn't prescribe which name the second file
    // gets. It also proves that each info file belongs to the content beside it.
    QMap<QString, QByteArray> byOrigin;
    for (const QString &n : trashed) {
        QFile f(trash() + "/files/" + n);
        QVERIFY(f.open(QIODevice::ReadOnly));
        byOrigin.insert(readInfo(trash() + "/info/" + n + ".trashinfo").path, f.readAll());
    }
    QCOMPARE(byOrigin.value(first), QByteArray("first"));
    QCOMPARE(byOrigin.value(second), QByteArray("second"));
}

void TestTrash::folderIsOneItemAndLinkIsTheLinkAlone()
{
    const QString folder = m_tmp->filePath("copy/gone");
    for (int i = 0; i < 500; ++i)
        writeFile(folder + QString("/f%1.txt").arg(i), "x");
    const QString outside = writeFile(m_tmp->filePath("outside/keep.txt"), "keep");
    const QString link = m_tmp->filePath("copy/link");
    QVERIFY(QFile::link(QFileInfo(outside).absolutePath(), link));

    QVERIFY(moveToTrash(folder));
    // With a trailing slash the system would resolve the link to the folder behind it, so the
    // slash has to go before the move. The recorded path below is expected without it.
    QVERIFY(moveToTrash(link + "/"));

    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo(link).isSymLink());
    QCOMPARE(names(trash() + "/files"), (QStringList{"gone", "link"}));
    QCOMPARE(names(trash() + "/files/gone").size(), 500);
    QVERIFY(QFileInfo(trash() + "/files/link").isSymLink());
    QCOMPARE(readInfo(trash() + "/info/link.trashinfo").path, link);
    QVERIFY(QFileInfo::exists(outside));
}

// A trash that cannot be made must not turn into a deletion or a move elsewhere.
void TestTrash::noUsableHomeTrashLeavesItem()
{
    writeFile(trash(), "a file where the trash folder belongs");
    const QString item = writeFile(m_tmp->filePath("src/stay.txt"), "stay");
    QVERIFY(!moveToTrash(item));
    QVERIFY(QFileInfo::exists(item));
    // Nothing new may appear beside the source and data folders, such as a substitute trash.
    QCOMPARE(names(m_tmp->path()), (QStringList{"src", "xdg"}));
    QCOMPARE(names(m_dataHome), QStringList{"Trash"});
}

void TestTrash::missingItemIsRefused()
{
    QVERIFY(!moveToTrash(m_tmp->filePath("nothing-here")));
    QVERIFY(!moveToTrash(QString()));
    // The info folder may have been made, but an info file without its item would be an entry that
    // can't be restored.
    QVERIFY(!QFileInfo::exists(trash() + "/info") || names(trash() + "/info").isEmpty());
}

void TestTrash::otherVolumeUsesItsOwnTrash_data()
{
    // The user id is part of the folder name: for id 1000 the rows expect ".Trash-1000" or
    // ".Trash/1000".
    QTest::addColumn<QString>("prepared"); // what the volume holds before
    QTest::addColumn<QString>("expectedTrash"); // relative to the volume
    const QString uid = QString::number(::getuid());
    QTest::newRow("fresh volume") << "" << ".Trash-" + uid;
    QTest::newRow("shared sticky .Trash") << "sticky" << ".Trash/" + uid;
    QTest::newRow(".Trash without sticky bit is not used") << "plain" << ".Trash-" + uid;
}

void TestTrash::otherVolumeUsesItsOwnTrash()
{
    QFETCH(QString, prepared);
    QFETCH(QString, expectedTrash);
    const QString volume = m_tmp->filePath("volume");
    if (!mountTmpfs(volume))
        QSKIP("cannot mount a tmpfs here");
    if (!prepared.isEmpty()) {
        // The mode is set by a separate chmod because the umask would trim the one given at
        // creation. 01777 has the sticky bit, 0777 lacks it, and only the first lets the shared
        // folder be used.
        QVERIFY(QDir().mkpath(volume + "/.Trash"));
        ::chmod(QFile::encodeName(volume + "/.Trash").constData(), prepared == "sticky" ? 01777 : 0777);
    }
    const QString item = writeFile(volume + "/docs/note.txt", "on the volume");

    QVERIFY(moveToTrash(item));

    QVERIFY(!QFileInfo::exists(item));
    QCOMPARE(names(volume + "/" + expectedTrash + "/files"), QStringList{"note.txt"});
    // On a volume's own trash the path is recorded relative to the top of the volume, so it stays
    // right when mounted elsewhere; the home trash records it in full.
    QCOMPARE(readInfo(volume + "/" + expectedTrash + "/info/note.txt.trashinfo").path, QString("docs/note.txt"));
    QVERIFY(!QFileInfo::exists(trash()));
}

void TestTrash::readOnlyVolumeLeavesItem()
{
    const QString volume = m_tmp->filePath("volume");
    if (!mountTmpfs(volume))
        QSKIP("cannot mount a tmpfs here");
    // Written while the volume is still writable; the remount below changes only the flags and
    // keeps the content.
    const QString item = writeFile(volume + "/docs/note.txt", "stays");
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=4m") != 0)
        QSKIP("cannot remount read-only here");

    QVERIFY(!moveToTrash(item));
    QVERIFY(QFileInfo::exists(item));
    // No trash folder on the volume, and none at home either: the item must not be carried across
    // volumes instead.
    QCOMPARE(names(volume), QStringList{"docs"});
    QVERIFY(!QFileInfo::exists(trash()));
}

// Moving a folder that holds a mount would carry the mount into the trash, to be emptied with it.
void TestTrash::folderHoldingMountStays()
{
    const QString folder = m_tmp->filePath("copy/gone");
    const QString inner = folder + "/inner";
    QVERIFY(QDir().mkpath(inner));
    // Mounted before the files are written, so that mounted.txt lies on the tmpfs and own.txt on
    // the volume around it.
    if (!mountTmpfs(inner))
        QSKIP("cannot mount a tmpfs here");
    writeFile(inner + "/mounted.txt", "mounted");
    writeFile(folder + "/own.txt", "own");

    QVERIFY(!moveToTrash(folder));
    // The mount point itself is refused as well, not just a folder above it.
    QVERIFY(!moveToTrash(inner));
    QVERIFY(QFileInfo::exists(inner + "/mounted.txt"));
    QVERIFY(QFileInfo::exists(folder + "/own.txt"));
    QVERIFY(!QFileInfo::exists(trash() + "/files") || names(trash() + "/files").isEmpty());
}

// The item goes from the folder that was opened, even when that folder has been swapped for a link
// to another folder holding an item of the same name since.
void TestTrash::movesFromTheOpenedFolderNeverThroughALink()
{
    writeFile(m_tmp->filePath("copy/x/item.txt"), "ours");
    writeFile(m_tmp->filePath("outside/item.txt"), "precious");
    // The open folder stays the same directory through the rename below, whatever later stands at
    // its old path.
    const fs::Dir dir = fs::openFolder(QFile::encodeName(m_tmp->filePath("copy/x")));
    QVERIFY(dir.isOpen());
    QVERIFY(QDir().rename(m_tmp->filePath("copy/x"), m_tmp->filePath("copy/moved")));
    QVERIFY(QFile::link(m_tmp->filePath("outside"), m_tmp->filePath("copy/x")));

    // The full path now leads through the link to the "precious" file; only going by dir and the
    // bare name takes "ours", which lies in copy/moved by now.
    QVERIFY(moveToTrashAt(dir, "item.txt", QFile::encodeName(m_tmp->filePath("copy/x/item.txt"))));
    QVERIFY(!QFileInfo::exists(m_tmp->filePath("copy/moved/item.txt")));
    QVERIFY(QFileInfo::exists(m_tmp->filePath("outside/item.txt")));
    QFile landed(trash() + "/files/item.txt");
    QVERIFY(landed.open(QIODevice::ReadOnly));
    QCOMPARE(landed.readAll(), QByteArray("ours"));
    // Names that would lead out of the folder are refused.
    QVERIFY(!moveToTrashAt(dir, "../outside", QFile::encodeName(m_tmp->filePath("outside"))));
    QVERIFY(QFileInfo::exists(m_tmp->filePath("outside/item.txt")));
}

QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
