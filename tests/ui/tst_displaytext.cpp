#include "ui/DisplayText.h"

#include "platform/FileSystem.h"

#include <QTest>

class TestDisplayText : public QObject
{
    Q_OBJECT

private slots:
    // A name that is not UTF-8 (GBK bytes, a lone continuation byte) shows its bytes; any valid text,
    // Chinese included, shows as it is.
    void bytesThatAreNoCharacterShowAsHex_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("GBK 中文") << QByteArray("\xd6\xd0\xce\xc4.txt") << QStringLiteral("\\xD6\\xD0\\xCE\\xC4.txt");
        QTest::newRow("lone byte") << QByteArray("a\x80z") << QStringLiteral("a\\x80z");
        QTest::newRow("valid UTF-8") << QByteArray("照片/2026.jpg") << QStringLiteral("照片/2026.jpg");
        QTest::newRow("plain") << QByteArray("a/b") << QStringLiteral("a/b");
    }
    void bytesThatAreNoCharacterShowAsHex()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        QCOMPARE(displayText(fs::decodeName(name)), shown);
    }
};

QTEST_GUILESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
