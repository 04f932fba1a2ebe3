/*
 * Pins down the fixed texts looked up by key and the choice of the folder the application works
 * in. The folder logic is tested in parts: the bare choice with made-up folders, the creating and
 * entering of a folder, and the whole step run against the real executable's folder. The tests
 * change process-wide state (current folder, environment variables) and a data folder beside the
 * test executable, so each puts back or clears what the next row depends on.
 */
#include "support/TestSupport.h"

#include "common/AppConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestAppConstants : public QObject
{
    Q_OBJECT

    static QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

private slots:
    void initTestCase() { initTestEnvironment(); }
    // Runs after every test function and data row, also when a failed check returned early, so no
    // row inherits the current folder of the one before.
    void cleanup() { QDir::setCurrent(QCoreApplication::applicationDirPath()); }

    void constants_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("appName") << "appName" << "青岚鸽文件备份软件 v1.0.1";
        QTest::newRow("exeName") << "exeName" << "青岚鸽备份.exe";
        QTest::newRow("regName") << "regName" << "QingLanGeBak";
        QTest::newRow("headIcon") << "headIcon" << ":/icons/images/icon.png";
        // From here on the rows expect an empty string: keys match exactly, without case folding
        // or trimming, and an unknown or empty key yields empty text.
        QTest::newRow("case differs") << "AppName" << "";
        QTest::newRow("upper case") << "APPNAME" << "";
        QTest::newRow("padded") << "appName " << "";
        QTest::newRow("unknown") << "version" << "";
        QTest::newRow("empty") << "" << "";
    }
    void constants()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(AppConstants(key), value);
    }

    void devPathIsAnAbsoluteFolder()
    {
        const QString dev = AppConstants(QStringLiteral("devPath"));
        QVERIFY(QDir::isAbsolutePath(dev));
        QVERIFY(QFileInfo(dev).isDir());
        // An existing folder is not enough; it must also contain the marker entry.
        QVERIFY(QFileInfo::exists(dev + QLatin1Char('/') + devTreeMarker()));
    }

    // Which folder becomes current: the executable's when data/main.db is a file there, else devPath.
    void workingDirectory_data()
    {
        QTest::addColumn<QString>("beside");
        QTest::addColumn<bool>("staysBeside");
        QTest::newRow("main.db beside the executable") << "file" << true;
        QTest::newRow("no data folder") << "none" << false;
        QTest::newRow("main.db is a folder") << "folder" << false;
    }
    void workingDirectory()
    {
        QFETCH(QString, beside);
        QFETCH(bool, staysBeside);
        const QString exeDir = QCoreApplication::applicationDirPath();
        // The rows share the real executable folder, and "none" relies on data being absent, so
        // leftovers go first.
        QDir(exeDir + QStringLiteral("/data")).removeRecursively();
        if (beside == QLatin1String("file"))
            writeFile(exeDir + QStringLiteral("/data/main.db"), "x");
        else if (beside == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(exeDir + QStringLiteral("/data/main.db")));
        // Starts elsewhere because cleanup() leaves the process in the executable's folder, where
        // the "file" row would pass even if nothing were changed.
        QDir::setCurrent(QDir::tempPath());
        setupWorkingDirectory();
        const QString expected = staysBeside ? exeDir : AppConstants(QStringLiteral("devPath"));
        QCOMPARE(canonical(QDir::currentPath()), canonical(expected));
        // Reached only when the comparison held, since QCOMPARE returns on failure; the removal at
        // the top covers the other case.
        QDir(exeDir + QStringLiteral("/data")).removeRecursively();
    }

    // The folder each kind of build takes. The executable's and development folders are made up here,
    // HOME is a folder of the test's own and XDG_DATA_HOME is set per row ("-" leaves it unset).
    void applicationFolder_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("beside");  // data/main.db beside the executable: "file", "folder" or "none"
        QTest::addColumn<bool>("devExists");
        QTest::addColumn<QString>("dataHome");
        QTest::addColumn<QString>("expected"); // "exe", "dev", or a path below the fake home ("~/...")
        QTest::newRow("portable, main.db beside") << false << "file" << true << "-" << "exe";
        QTest::newRow("portable, no data") << false << "none" << true << "-" << "dev";
        QTest::newRow("portable, main.db a folder") << false << "folder" << true << "-" << "dev";
        // With neither a database file nor a development folder, the executable's folder is the
        // last resort.
        QTest::newRow("portable, no data, no dev folder") << false << "none" << false << "-" << "exe";
        QTest::newRow("portable ignores XDG_DATA_HOME") << false << "file" << true << "~/xdg" << "exe";
        // A main.db beside the executable does not count for an installed build; the data home
        // wins.
        QTest::newRow("installed, XDG_DATA_HOME set") << true << "file" << true << "~/xdg" << "~/xdg/qinglange-backup";
        QTest::newRow("installed, XDG_DATA_HOME unset") << true << "file" << true << "-"
                                                       << "~/.local/share/qinglange-backup";
        // Set but empty is treated like unset, and so is the relative path in the next row.
        QTest::newRow("installed, XDG_DATA_HOME empty") << true << "none" << false << ""
                                                       << "~/.local/share/qinglange-backup";
        QTest::newRow("installed, XDG_DATA_HOME relative") << true << "none" << true << "rel/share"
                                                          << "~/.local/share/qinglange-backup";
    }
    void applicationFolder()
    {
        QFETCH(bool, installed);
        QFETCH(QString, beside);
        QFETCH(bool, devExists);
        QFETCH(QString, dataHome);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        const QString home = tmp.filePath(QStringLiteral("home"));
        const QString exeDir = tmp.filePath(QStringLiteral("bin"));
        const QString dev = tmp.filePath(QStringLiteral("dev"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(exeDir));
        if (devExists)
            QVERIFY(QDir().mkpath(dev));
        if (beside == QLatin1String("file"))
            writeFile(exeDir + QStringLiteral("/data/main.db"), "x");
        else if (beside == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(exeDir + QStringLiteral("/data/main.db")));

        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        // qgetenv gives an empty array for both an unset and an empty variable, so this flag is
        // needed to restore the right one.
        const bool hadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("HOME", home.toUtf8());
        // "~/xdg" becomes the xdg folder below the fake home, while "rel/share" has no tilde and
        // stays relative.
        if (dataHome == QLatin1String("-"))
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", QString(dataHome).replace(QLatin1Char('~'), home).toUtf8());
        const QString chosen = chooseApplicationFolder(installed, exeDir, dev);
        // The environment is restored before the comparison, whose early return would otherwise
        // leave later tests with a deleted HOME.
        qputenv("HOME", oldHome);
        if (hadDataHome)
            qputenv("XDG_DATA_HOME", oldDataHome);
        else
            qunsetenv("XDG_DATA_HOME");

        const QString want = expected == QLatin1String("exe") ? exeDir
            : expected == QLatin1String("dev")               ? dev
                                                             : QString(expected).replace(QLatin1Char('~'), home);
        QCOMPARE(chosen, want);
    }

    // The installed build's folder is made for its owner alone, with data/ inside; one that exists is
    // entered as it is; where it cannot be made nothing changes.
    void enteringTheFolder()
    {
        QTemporaryDir tmp;
        const QString start = QDir::currentPath();
        // Neither share nor the folder below it exists yet, so the parent has to be made too.
        const QString folder = tmp.filePath(QStringLiteral("share/qinglange-backup"));
        QVERIFY(enterApplicationFolder(folder, true));
        QCOMPARE(canonical(QDir::currentPath()), canonical(folder));
        QVERIFY(QFileInfo(folder + QStringLiteral("/data")).isDir());
        // Qt reports the current user's rights as separate User flags; with those masked out, any
        // group or other bit breaks the equality, so only mode 0700 passes.
        QCOMPARE(QFileInfo(folder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Widened to 0750 so that the second entry shows whether existing permissions are kept.
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadGroup | QFile::ExeGroup));
        QVERIFY(enterApplicationFolder(folder, true));
        QVERIFY(QFile::permissions(folder) & QFile::ReadGroup);

        QDir::setCurrent(start);
        // A regular file as parent makes folder creation fail even for root, which a
        // write-protected folder would not.
        const QString blocked = writeFile(tmp.filePath(QStringLiteral("file")), "x");
        QVERIFY(!enterApplicationFolder(blocked + QStringLiteral("/qinglange-backup"), true));
        QVERIFY(!enterApplicationFolder(blocked, true));
        QCOMPARE(QDir::currentPath(), start);

        // A portable build makes nothing: a missing folder is not entered.
        QVERIFY(!enterApplicationFolder(tmp.filePath(QStringLiteral("missing")), false));
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("missing"))));
    }
};

QTEST_MAIN(TestAppConstants)
#include "tst_appconstants.moc"
