#include "support/TestSupport.h"

#include "common/Md5.h"
#include "common/Md5Lanes.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using md5lanes::Kind;

Q_DECLARE_METATYPE(md5lanes::Kind)

// Each lane pads and ends its own message: a fault in one lane's padding, in the turning of rows
// into columns or in taking a digest while longer lanes run on shows as a digest unlike Md5::of.
// Every kind this processor runs is tested, the plain one and SSE2 too where AVX2 would be chosen.
class TestMd5Lanes : public QObject
{
    Q_OBJECT

private:
    // count random messages, the i-th of length(i) bytes, each starting at an odd offset of one
    // buffer so that no block is aligned.
    template <typename Length>
    static std::vector<QByteArrayView> messages(QByteArray &store, int count, Length length, quint32 seed)
    {
        QRandomGenerator random(seed);
        qsizetype total = 1;
        for (int i = 0; i < count; ++i)
            total += length(i) + 1;
        store = QByteArray(total, Qt::Uninitialized);
        for (char &c : store)
            c = char(random.bounded(256));
        std::vector<QByteArrayView> out;
        qsizetype at = 1;
        for (int i = 0; i < count; ++i) {
            out.push_back(QByteArrayView(store).sliced(at, length(i)));
            at += length(i) + 1;
        }
        return out;
    }

    // Hashes in through one buffer a lane, as a caller reading files does, checking that a lane is
    // handed a message only once its last one is done, and that each message is asked for in turn
    // and done once. A buffer is overwritten as soon as its message is done, so a lane that read
    // bytes after that would give a wrong digest.
    // Hashes in through one buffer a lane, as a caller reading files does, checking that a lane is
    // handed a message only once its last one is done, and that each message is asked for in turn
    // and done once. A buffer is overwritten as soon as its message is done, so a lane that read
    // bytes after that would give a wrong digest.
    static void compareWithMd5(const std::vector<QByteArrayView> &in, Kind kind)
    {
        const int count = int(in.size());
        std::vector<QByteArray> laneBuffers(size_t(md5lanes::lanes(kind)));
        std::vector<int> inLane(laneBuffers.size(), -1);
        std::vector<QByteArray> out(in.size());
        int asked = 0;
        QString fault;
        md5lanes::digestsOf(
            count,
            [&](int i, int lane) {
                if (lane < 0 || size_t(lane) >= laneBuffers.size() || inLane[size_t(lane)] >= 0 || i != asked)
                    fault = QString("message %1 asked for in lane %2 out of turn").arg(i).arg(lane);
                ++asked;
                inLane[size_t(lane)] = i;
                laneBuffers[size_t(lane)] = in[size_t(i)].toByteArray();
                return QByteArrayView(laneBuffers[size_t(lane)]);
            },
            [&](int i, int lane, QByteArrayView digest) {
                if (inLane[size_t(lane)] != i || !out[size_t(i)].isEmpty())
                    fault = QString("message %1 done in lane %2 out of turn").arg(i).arg(lane);
                inLane[size_t(lane)] = -1;
                laneBuffers[size_t(lane)].fill('\xaa');
                out[size_t(i)] = digest.toByteArray();
            },
            kind);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(asked, count);
        for (size_t i = 0; i < in.size(); ++i) {
            const QByteArray expected = Md5::of(in[i]);
            if (out[i] != expected)
                QFAIL(qPrintable(QString("message %1 of %2 bytes: %3, not %4")
                                     .arg(i)
                                     .arg(in[i].size())
                                     .arg(QString::fromLatin1(out[i].toHex()), QString::fromLatin1(expected.toHex()))));
        }
    }

private slots:
    void initTestCase() { initTestEnvironment(); }

    // Every test runs once for each kind; those this build or processor does not run are skipped.
    void initTestCase_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("plain") << Kind::Plain;
        QTest::newRow("sse2") << Kind::Sse2;
        QTest::newRow("avx2") << Kind::Avx2;
    }
    void init()
    {
        QFETCH_GLOBAL(Kind, kind);
        if (!md5lanes::runs(kind))
            QSKIP("this build or processor does not run this kind of lanes");
    }

    void chosenKindRuns()
    {
        QVERIFY(md5lanes::runs(Kind::Plain));
        QVERIFY(md5lanes::runs(md5lanes::best()));
        QVERIFY(md5lanes::lanes(md5lanes::best()) <= md5lanes::kMaxLanes);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        QVERIFY(md5lanes::runs(Kind::Sse2)); // every x86-64 has SSE2
        QVERIFY(md5lanes::best() != Kind::Plain);
#endif
    }

    // The vectors of RFC 1321 in every lane, beside random messages of other lengths.
    void knownDigestsInEveryLane()
    {
        QFETCH_GLOBAL(Kind, kind);
        const QList<QPair<QByteArray, QByteArray>> known = {
            {QByteArray(), "d41d8cd98f00b204e9800998ecf8427e"},
            {"a", "0cc175b9c0f1b6a831c399e269772661"},
            {"abc", "900150983cd24fb0d6963f7d28e17f72"},
            {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
            {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
            {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
            {QByteArray("1234567890").repeated(8), "57edf4a22be3c955ac49da2e2107b67a"},
        };
        const int n = md5lanes::lanes(kind);
        for (const auto &[bytes, hex] : known) {
            for (int lane = 0; lane < n; ++lane) {
                QByteArray store;
                std::vector<QByteArrayView> in = messages(store, n, [](int i) { return 20 + 31 * i; }, quint32(lane));
                in[size_t(lane)] = bytes;
                QCOMPARE(Md5::of(bytes).toHex(), hex);
                compareWithMd5(in, kind);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    // Every length from 0 to 300 bytes (each side of the 55/56 and 64 byte edges where the padding
    // takes one block or two) in every lane, the lanes of one call of mixed lengths.
    void everyShortLengthInEveryLane()
    {
        QFETCH_GLOBAL(Kind, kind);
        const int n = md5lanes::lanes(kind);
        for (int first = 0; first <= 300; ++first) {
            QByteArray store;
            compareWithMd5(messages(store, n, [&](int i) { return (first + 37 * i) % 301; }, quint32(first)), kind);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Large messages beside short ones, so that lanes end and take the next message while others
    // run on for thousands of blocks; many more messages than lanes, each lane taking message after
    // message mid-run; and calls of fewer or more messages than there are lanes.
    void largeAndShortMixed()
    {
        QFETCH_GLOBAL(Kind, kind);
        const qsizetype sizes[] = {(1 << 20) + 4099, 0, 65536, 3, 262145, 64, 100000, 55, 262144, 9};
        QByteArray store;
        compareWithMd5(messages(store, 10, [&](int i) { return sizes[i]; }, 7), kind);
        QRandomGenerator random(11);
        std::vector<qsizetype> mixed(200);
        for (qsizetype &size : mixed)
            size = random.bounded(8) == 0 ? random.bounded(300000) : random.bounded(5000);
        compareWithMd5(messages(store, int(mixed.size()), [&](int i) { return mixed[size_t(i)]; }, 12), kind);
        for (const int count : {0, 1, 3, 9, 17})
            compareWithMd5(messages(store, count, [](int i) { return 1000 + 77 * i; }, quint32(count)), kind);
    }
};

QTEST_GUILESS_MAIN(TestMd5Lanes)
#include "tst_md5lanes.moc"
