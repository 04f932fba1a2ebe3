// The desktop link to the running executable.
#include "platform/desktop/DesktopLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

class TestDesktopLink : public QObject
{
    Q_OBJECT

private:
    static QString desktop() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(desktop().startsWith(QDir::homePath() + QLatin1Char('/')));
        QCOMPARE(desktopLinkPath(), desktop() + QStringLiteral("/青岚鸽备份.lnk"));
    }

    void init()
    {
        QFile::remove(desktop());
        QDir(desktop()).removeRecursively();
        QVERIFY(QDir().mkpath(desktop()));
    }

    void linkPointsAtExecutable()
    {
        QVERIFY(makeDesktopLink());
        const QFileInfo link(desktopLinkPath());
        QVERIFY(link.isSymLink());
        QCOMPARE(link.symLinkTarget(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    }

    void twiceLeavesOneLink()
    {
        QVERIFY(makeDesktopLink());
        QVERIFY(makeDesktopLink());
        QCOMPARE(QDir(desktop()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("青岚鸽备份.lnk")});
    }

    void existingFileIsKept()
    {
        QFile old(desktopLinkPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kept");
        old.close();
        QVERIFY(makeDesktopLink());
        QVERIFY(!QFileInfo(desktopLinkPath()).isSymLink());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("kept"));
    }

    // A missing desktop folder is made; a file in its place stays and no link is made.
    void noDesktopFolder_data()
    {
        QTest::addColumn<bool>("fileInItsPlace");
        QTest::newRow("missing") << false;
        QTest::newRow("a file in its place") << true;
    }

    void noDesktopFolder()
    {
        QFETCH(bool, fileInItsPlace);
        QVERIFY(QDir(desktop()).removeRecursively());
        if (fileInItsPlace) {
            QFile blocker(desktop());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(makeDesktopLink(), !fileInItsPlace);
        QCOMPARE(QFileInfo(desktop()).isFile(), fileInItsPlace);
        QCOMPARE(QFileInfo(desktopLinkPath()).isSymLink(), !fileInItsPlace);
    }

#ifndef Q_OS_WIN
    // The desktop the XDG user-dirs configuration names, "$HOME"-relative or absolute, made when missing;
    // ~/Desktop without a configuration. Outside test mode, in the test's own home.
    void userDirsDesktop_data()
    {
        QTest::addColumn<QString>("line");     // of user-dirs.dirs; empty for no file
        QTest::addColumn<QString>("expected"); // "~" is the home
        QTest::newRow("home-relative") << "XDG_DESKTOP_DIR=\"$HOME/桌面\"" << "~/桌面";
        QTest::newRow("absolute") << "XDG_DESKTOP_DIR=\"~/elsewhere/desk top\"" << "~/elsewhere/desk top";
        QTest::newRow("no configuration") << "" << "~/Desktop";
    }

    void userDirsDesktop()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        const QString home = QDir::homePath();
        QVERIFY2(home.startsWith(QCoreApplication::applicationDirPath() + QLatin1Char('/')),
                 "the test needs the home of its own that CTest gives it");
        expected.replace(QLatin1Char('~'), home);
        line.replace(QLatin1Char('~'), home);
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs");
        QVERIFY(config.startsWith(home + QLatin1Char('/')));
        QFile::remove(config);
        if (!line.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(config).absolutePath()));
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(("# written by the test\n" + line + "\n").toUtf8());
        }
        QDir(expected).removeRecursively();

        QStandardPaths::setTestModeEnabled(false);
        const QString link = desktopLinkPath();
        const bool made = makeDesktopLink();
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(config);

        QCOMPARE(link, expected + QStringLiteral("/青岚鸽备份.lnk"));
        QVERIFY(made);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QDir(expected).removeRecursively());
    }
#endif
};

QTEST_GUILESS_MAIN(TestDesktopLink)
#include "tst_desktoplink.moc"
