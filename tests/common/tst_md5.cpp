#include "support/TestSupport.h"

#include "common/Md5.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

// The digest must not depend on how the bytes were cut: the reads hand it pieces of any size, and
// the 64-byte blocks of MD5 straddle their edges.
class TestMd5 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    // The vectors of RFC 1321, whole and cut into pieces of one size.
    void knownDigests_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest") << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("letters and digits")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
        QTest::newRow("eighty digits") << QByteArray("1234567890").repeated(8)
                                       << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
    }
    void knownDigests()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, hex);
        QCOMPARE(Md5::of(bytes).toHex(), hex);
        for (const int piece : {1, 3, 7, 13}) {
            Md5 md5;
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                md5.add(QByteArrayView(bytes).sliced(at, qMin<qsizetype>(piece, bytes.size() - at)));
            QCOMPARE(md5.result().toHex(), hex);
            QCOMPARE(md5.result().toHex(), hex); // taken again, the same
        }
    }

    // Bytes past a megabyte in uneven pieces around the block size, against Qt's MD5 of the whole.
    void piecesOfAnySize()
    {
        QByteArray bytes((1 << 20) + 4099, Qt::Uninitialized);
        QRandomGenerator random(29);
        for (char &c : bytes)
            c = char(random.bounded(256));
        const QByteArray expected = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
        const int pieces[] = {1, 63, 64, 65, 127, 4096, 65537};
        Md5 md5;
        qsizetype at = 0;
        for (int k = 0; at < bytes.size(); ++k) {
            const qsizetype n = qMin<qsizetype>(pieces[k % 7], bytes.size() - at);
            md5.add(QByteArrayView(bytes).sliced(at, n));
            md5.add(QByteArrayView()); // an empty read changes nothing
            at += n;
        }
        QCOMPARE(md5.result(), expected);
        QCOMPARE(md5.result().size(), 16);
    }
};

QTEST_GUILESS_MAIN(TestMd5)
#include "tst_md5.moc"
