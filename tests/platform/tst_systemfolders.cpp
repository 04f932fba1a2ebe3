// Which copy folders count as the operating system's own space.
#include "support/TestSupport.h"

#include "platform/SystemFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Except for the link test, the cases are path strings judged by one comparison, so they need no
// matching folders on disk. The platform is chosen when compiling: Windows rows deal with the
// system drive, the others with top-level folders.
class TestSystemFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    void paths_data()
    {
        // Column names and types must match the QFETCH calls in paths(), which runs once for each
        // row.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("system");
#ifdef Q_OS_WIN
        // The root path already ends in a slash, as in "C:/", so the rows append "Users/x/bak"
        // without one.
        const QString root = QDir(QDir::rootPath()).path();
        QTest::newRow("system root") << root << true;
        QTest::newRow("inside system drive") << root + QStringLiteral("Users/x/bak") << true;
        QTest::newRow("lower-case drive") << root.toLower() + QStringLiteral("bak") << true;
#else
        QTest::newRow("root") << QStringLiteral("/") << true;
        QTest::newRow("root written twice") << QStringLiteral("//") << true;
        QTest::newRow("usr itself") << QStringLiteral("/usr") << true;
        QTest::newRow("deep in usr") << QStringLiteral("/usr/local/share/bak") << true;
        QTest::newRow("etc with slash") << QStringLiteral("/etc/") << true;
        QTest::newRow("var") << QStringLiteral("/var/backups/x") << true;
        QTest::newRow("lib64") << QStringLiteral("/lib64/x") << true;
        QTest::newRow("lib") << QStringLiteral("/lib") << true;
        QTest::newRow("boot") << QStringLiteral("/boot/efi") << true;
        QTest::newRow("proc") << QStringLiteral("/proc/1") << true;
        QTest::newRow("sys") << QStringLiteral("/sys") << true;
        QTest::newRow("dev") << QStringLiteral("/dev/shm") << true;
        QTest::newRow("run") << QStringLiteral("/run/user") << true;
        QTest::newRow("sbin") << QStringLiteral("/sbin") << true;
        QTest::newRow("bin") << QStringLiteral("/bin/x") << true;
        // Dots have to be resolved before judging: this becomes "/etc/x", while "/usr/../home/x"
        // further down becomes "/home/x" and is free.
        QTest::newRow("dotted way into etc") << QStringLiteral("/home/../etc/x") << true;
        QTest::newRow("home") << QStringLiteral("/home/someone/bak") << false;
        QTest::newRow("tmp") << QStringLiteral("/tmp/bak") << false;
        QTest::newRow("mount") << QStringLiteral("/mnt/disk/bak") << false;
        // "/variant" starts with the letters of "/var", so only a match on whole path components
        // gives false here.
        QTest::newRow("sibling sharing a prefix") << QStringLiteral("/variant/bak") << false;
        QTest::newRow("usr further down a user path") << QStringLiteral("/home/usr/etc") << false;
        QTest::newRow("letter case counts here") << QStringLiteral("/USR/bak") << false;
        QTest::newRow("dotted way out of usr") << QStringLiteral("/usr/../home/x") << false;
#endif
    }

    void paths()
    {
        QFETCH(QString, path);
        QFETCH(bool, system);
        QCOMPARE(isSystemLocation(path), system);
    }

#ifndef Q_OS_WIN
    void linkIntoSystemFolder()
    {
        // A user folder that is a link into /etc writes into /etc.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("bak"));
        QVERIFY(QFile::link(QStringLiteral("/etc"), link));
        QVERIFY(isSystemLocation(link));
        // The tail doesn't exist, so the answer has to come from the part that does: "bak", which
        // leads to /etc.
        QVERIFY(isSystemLocation(link + QStringLiteral("/not-made-yet/sub")));
        // The counter-check: the folder around the link is no system location, so the link alone
        // causes the two answers above.
        QVERIFY(!isSystemLocation(dir.path()));
    }
#endif
};

QTEST_MAIN(TestSystemFolders)
#include "tst_systemfolders.moc"
