#include "support/TestSupport.h"

#include "common/AppConstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTest>

class TestAppConstants : public QObject
{
    Q_OBJECT

    static QString canonical(const QString &path) { return QFileInfo(path).canonicalFilePath(); }

private slots:
    void initTestCase() { initTestEnvironment(); }
    void cleanup() { QDir::setCurrent(QCoreApplication::applicationDirPath()); }

    void constants_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("appName") << "appName" << "青岚鸽文件备份软件 v1.0.1";
        QTest::newRow("exeName") << "exeName" << "青岚鸽备份.exe";
        QTest::newRow("regName") << "regName" << "QingLanGeBak";
        QTest::newRow("headIcon") << "headIcon" << ":/icons/images/icon.png";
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
        QVERIFY(QFileInfo::exists(dev + QLatin1Char('/') + devTreeMarker()));
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("icon") << ":/icons/images/icon.png" << 64;
        QTest::newRow("test") << ":/icons/images/test.png" << 64;
        QTest::newRow("img-1") << ":/icons/images/img-1.png" << 200;
        QTest::newRow("img-2") << ":/icons/images/img-2.png" << 200;
        for (int i = 3; i <= 6; ++i)
            QTest::addRow("img-%d", i) << QStringLiteral(":/icons/images/img-%1.png").arg(i) << 50;
    }
    void pictures()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
        const QImage image(path);
        QCOMPARE(image.size(), QSize(size, size));
    }

    void trayPicturesDiffer()
    {
        QVERIFY(QImage(QStringLiteral(":/icons/images/icon.png")) != QImage(QStringLiteral(":/icons/images/test.png")));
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
        QDir(exeDir + QStringLiteral("/data")).removeRecursively();
        if (beside == QLatin1String("file"))
            writeFile(exeDir + QStringLiteral("/data/main.db"), "x");
        else if (beside == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(exeDir + QStringLiteral("/data/main.db")));
        QDir::setCurrent(QDir::tempPath());
        setupWorkingDirectory();
        const QString expected = staysBeside ? exeDir : AppConstants(QStringLiteral("devPath"));
        QCOMPARE(canonical(QDir::currentPath()), canonical(expected));
        QDir(exeDir + QStringLiteral("/data")).removeRecursively();
    }
};

QTEST_MAIN(TestAppConstants)
#include "tst_appconstants.moc"
