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
        QVERIFY(!makeDesktopLink());
        QCOMPARE(QFileInfo(desktop()).isFile(), fileInItsPlace);
    }
};

QTEST_GUILESS_MAIN(TestDesktopLink)
#include "tst_desktoplink.moc"
