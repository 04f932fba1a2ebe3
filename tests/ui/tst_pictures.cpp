// The pictures the window side links in: each a PNG of its size, and the two tray pictures apart.
#include <QFile>
#include <QImage>
#include <QTest>

// Reads each linked-in picture twice, as raw bytes for its format and decoded for its size, then
// compares the two tray pictures by content.
class TestPictures : public QObject
{
    Q_OBJECT

private slots:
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
        // QImage can load other formats despite a .png name, so the size check alone would not
        // prove this is a PNG.
        QVERIFY(f.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
        const QImage image(path);
        // A picture that fails to decode is a null image of size 0x0, so it fails here.
        QCOMPARE(image.size(), QSize(size, size));
    }

    void trayPicturesDiffer()
    {
        QVERIFY(QImage(QStringLiteral(":/icons/images/icon.png")) != QImage(QStringLiteral(":/icons/images/test.png")));
    }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
