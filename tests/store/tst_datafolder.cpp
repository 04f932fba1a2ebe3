// The data folder and its database files belong to the user who runs the program alone: made for
// the owner only, tightened where earlier versions left them open, and never used when another user
// could have chosen them.
#include "support/TestSupport.h"

#include "store/DataFolder.h"
#include "store/Database.h"
#include "store/TaskTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat() looks at the link itself, so a link in data/ is not mistaken for what it points to. The
// mask keeps the permission bits with setuid, setgid and sticky, so a stray one of those also
// fails a comparison with 0700. A missing path gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A file that cannot be opened reads the same as an empty one, so a dangling link gives empty
// contents.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// connectionNames() returns a list of its own, so closing connections during the loop does not
// disturb it.
void closeAll()
{
    for (const QString &name : QSqlDatabase::connectionNames())
        closeDatabase(name);
}

} // namespace

class TestDataFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init()
    {
        closeAll();
        // The tests name data/ by a relative path, so the current directory has to be set before
        // the old folder is removed.
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        QDir(QStringLiteral("data")).removeRecursively();
    }
    void cleanup() { closeAll(); }

    void madeForTheOwnerAlone()
    {
        ensureMainDatabase();
        QCOMPARE(modeOf(QStringLiteral("data")), 0700);
        QCOMPARE(modeOf(QStringLiteral("data/main.db")), 0600);
        openDatabase(QStringLiteral("bak_4"));
        QVERIFY(QSqlDatabase::database(QStringLiteral("bak_4")).isOpen());
        QCOMPARE(modeOf(QStringLiteral("data/bak_4.db")), 0600);
        QVERIFY(dataFolderProblem().isEmpty());
    }

    // An installation of an earlier version: a folder for everyone to read, files too.
    void earlierOpenFolderIsTightened()
    {
        ensureMainDatabase();
        closeAll();
        QVERIFY(::chmod("data", 0755) == 0 && ::chmod("data/main.db", 0644) == 0);
        // One byte of text is no database, so this file can only be tightened as an entry of the
        // folder, not by being opened.
        writeFile(QStringLiteral("data/bak_2.db"), "x");
        QVERIFY(::chmod("data/bak_2.db", 0664) == 0);
        ensureMainDatabase();
        QCOMPARE(modeOf(QStringLiteral("data")), 0700);
        QCOMPARE(modeOf(QStringLiteral("data/main.db")), 0600);
        QCOMPARE(modeOf(QStringLiteral("data/bak_2.db")), 0600);
        QVERIFY(openDatabase(QStringLiteral("main")).isOpen());
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dangling link") << "dangling";
        QTest::newRow("link to a database") << "link";
        QTest::newRow("file of another user") << "foreign file";
        QTest::newRow("folder of another user") << "foreign folder";
    }
    // Whatever stands in data/ that someone else could have chosen is not opened, not created
    // through, not changed; the start is told why.
    void refusedFiles()
    {
        QFETCH(QString, kind);
        const bool needsRoot = kind.startsWith(QLatin1String("foreign"));
        if (needsRoot && ::geteuid() != 0)
            QSKIP("needs root to give a file to another user");
        QTemporaryDir elsewhere;
        // Only a path so far: the file comes into being in the "link" row alone, which lets the
        // dangling row notice a file created through its link.
        const QString target = elsewhere.filePath(QStringLiteral("planted.db"));
        QVERIFY(QDir().mkdir(QStringLiteral("data")));
        if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(target, QStringLiteral("data/main.db")));
        } else if (kind == QLatin1String("link")) {
            // A real database is moved out and linked back, so its contents would open well and
            // only the link can be the ground for refusal.
            ensureMainDatabase();
            closeAll();
            QVERIFY(QFile::rename(QStringLiteral("data/main.db"), target));
            QVERIFY(QFile::link(target, QStringLiteral("data/main.db")));
        } else {
            ensureMainDatabase();
            closeAll();
            const char *owned = kind == QLatin1String("foreign file") ? "data/main.db" : "data";
            QVERIFY(::chown(owned, 65534, 65534) == 0);
        }
        const QByteArray before = readAll(QStringLiteral("data/main.db"));
        const bool targetExisted = QFileInfo::exists(target);

        QVERIFY(!dataFolderProblem().isEmpty());
        // Called in spite of the reported problem, to show that it leaves the refused files as
        // they are.
        ensureMainDatabase();
        QVERIFY(!openDatabase(QStringLiteral("main")).isOpen());
        QVERIFY(loadTasks().isEmpty());
        QCOMPARE(readAll(QStringLiteral("data/main.db")), before);
        QCOMPARE(QFileInfo::exists(target), targetExisted); // nothing made where a link points
        // A foreign folder rules out new files in it too: bak_1 does not exist yet and still must
        // not be opened.
        if (kind == QLatin1String("foreign folder"))
            QVERIFY(!openDatabase(QStringLiteral("bak_1")).isOpen());
        // Hands the folder and file back to root after the foreign rows. In the link rows the call
        // may fail for an ordinary user, and that is accepted.
        QVERIFY(::lchown("data", 0, 0) == 0 || !needsRoot);
        QVERIFY(::lchown("data/main.db", 0, 0) == 0 || !needsRoot);
    }
};

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
