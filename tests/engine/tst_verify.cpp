// Verifies of a real copy made by real passes, with a real task database, in both comparison modes:
// a byte flipped in a copy with its time put back is found and mended, the same flip in the source is
// named and the copy left, a verify by tenths reads every file once in ten runs.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/TaskRun.h"
#include "engine/Verify.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "store/DatabaseNames.h"
#include "store/SnapshotTable.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Flips one byte of path in place and gives it back its access and modification times, as a disk
// that rots or `touch -r` after an edit leaves it.
void flipByte(const QString &path, qint64 at)
{
    struct stat before = {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &before) == 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(at));
    char c = 0;
    QVERIFY(f.getChar(&c));
    QVERIFY(f.seek(at));
    QVERIFY(f.putChar(char(c ^ 0x5a)));
    f.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);
}

} // namespace

class TestVerify : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void init();
    void cleanup();
    void flipsFoundWhereTheyAre_data();
    void flipsFoundWhereTheyAre();
    void tenthsReadEveryFileOnce();
    void missingCopyFailsAndChangesNothing();
    void rowsReadInPartsAreAllRead();
    void stopCancelsAndKeepsTheShare();
    void dailyShareOfAnAutomaticRun();

private:
    QTemporaryDir *tmp = nullptr;
    MockClock *clock = nullptr;
    TaskRecord task;
    QString src(const QString &rel) const { return task.targetPath + "/" + rel; }
    QString copy(const QString &rel) const { return task.savePath + "/" + rel; }
    void backUp();
    VerifyOutcome verify(int percent = 100, bool stopped = false);
};

void TestVerify::init()
{
    freshAppFolder();
    tmp = new QTemporaryDir;
    clock = new MockClock;
    task = TaskRecord();
    task.id = 3;
    task.targetPath = tmp->filePath("src");
    task.savePath = tmp->filePath("copy");
    QDir().mkpath(task.targetPath);
    const QString setup = QStringLiteral("setup");
    openDatabase(taskDatabaseName(task.id), setup);
    createSnapshotTable(setup);
    closeDatabase(setup);
}

void TestVerify::cleanup()
{
    delete clock;
    clock = nullptr;
    delete tmp;
    tmp = nullptr;
}

void TestVerify::backUp()
{
    clock->letFilesAge();
    WorkerBackup worker;
    worker.setTask(task);
    worker.start();
    worker.wait();
    QCOMPARE(worker.passReport().outcome, Outcome::Success);
    task.fullScan = false;
}

VerifyOutcome TestVerify::verify(int percent, bool stopped)
{
    std::atomic<bool> stop{stopped};
    return runVerify(VerifyRequest{task, percent}, stop);
}

void TestVerify::flipsFoundWhereTheyAre_data()
{
    QTest::addColumn<bool>("md5");
    QTest::addColumn<bool>("inCopy");
    QTest::newRow("file information, copy flipped") << false << true;
    QTest::newRow("file information, source flipped") << false << false;
    QTest::newRow("MD5, copy flipped") << true << true;
    // The digests stand for the copy: the source is not read, and the next pass, which digests it,
    // copies what changed.
    QTest::newRow("MD5, source flipped") << true << false;
}

// A clean verify writes nothing; a flip in the copy is named alone and mended from the source; a flip
// in the source (its size and times kept) is named, where the source is what the copy is compared
// with, and never copied over the good copy.
void TestVerify::flipsFoundWhereTheyAre()
{
    QFETCH(bool, md5);
    QFETCH(bool, inCopy);
    task.setting.contrast.md5 = md5;
    task.setting.contrast.info = !md5;
    QByteArray big(10 << 20, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    writeFile(src("photos/big.raw"), big);
    for (int i = 0; i < 20; ++i)
        writeFile(src(QString("notes/n%1.txt").arg(i)), QByteArray("note ") + QByteArray::number(i));
    backUp();

    const VerifyOutcome clean = verify();
    QCOMPARE(clean.report.outcome, Outcome::Success);
    QCOMPARE(clean.report.kind, PassKind::Verify);
    QCOMPARE(clean.checked, qint64(21));
    QCOMPARE(clean.report.bytesCopied, qint64(0));
    QCOMPARE(clean.report.failedCount, 0);

    const QByteArray good = fileContent(src("photos/big.raw"));
    flipByte(inCopy ? copy("photos/big.raw") : src("photos/big.raw"), 5 << 20);
    const QByteArray sourceNow = fileContent(src("photos/big.raw"));
    const VerifyOutcome found = verify();
    if (md5 && !inCopy) {
        QCOMPARE(found.report.outcome, Outcome::Success);
        QCOMPARE(found.report.bytesCopied, qint64(0));
        QCOMPARE(fileContent(copy("photos/big.raw")), good);
        return;
    }
    QCOMPARE(found.report.outcome, Outcome::Warning);
    QCOMPARE(found.report.failedCount, 1);
    QCOMPARE(found.report.items.first().path, src("photos/big.raw"));
    QCOMPARE(found.report.items.first().operation, Operation::Verify);
    if (inCopy) {
        QCOMPARE(found.report.items.first().reason, Reason::CopyDamaged);
        QCOMPARE(found.report.changedItems, 1);
        QCOMPARE(found.report.bytesCopied, qint64(big.size()));
        QCOMPARE(fileContent(copy("photos/big.raw")), good);
        QCOMPARE(verify().report.outcome, Outcome::Success);
    } else {
        QCOMPARE(found.report.items.first().reason, Reason::SourceChangedInPlace);
        QCOMPARE(found.report.changedItems, 0);
        QCOMPARE(found.report.bytesCopied, qint64(0));
        QCOMPARE(fileContent(copy("photos/big.raw")), good);
        QVERIFY(sourceNow != good);
    }
}

// With --percent 10 each verify reads the next tenth: ten verifies name every damaged copy once,
// and the eleventh starts over.
void TestVerify::tenthsReadEveryFileOnce()
{
    const int files = 60;
    for (int i = 0; i < files; ++i)
        writeFile(src(QString("d%1/f%2.txt").arg(i % 7).arg(i)), QByteArray("content ") + QByteArray::number(i));
    backUp();
    for (int i = 0; i < files; ++i)
        flipByte(copy(QString("d%1/f%2.txt").arg(i % 7).arg(i)), 0);

    QStringList named;
    for (int run = 0; run < 10; ++run) {
        const VerifyOutcome out = verify(10);
        QCOMPARE(out.shares, 10);
        QCOMPARE(out.share, run);
        QCOMPARE(out.checked, qint64(out.report.failedCount));
        for (const FailedItem &item : out.report.items)
            named.append(item.path);
    }
    QCOMPARE(named.size(), files);
    QCOMPARE(QSet<QString>(named.cbegin(), named.cend()).size(), files);
    const VerifyOutcome again = verify(10);
    QCOMPARE(again.share, 0);
    QCOMPARE(again.report.outcome, Outcome::Success);
    for (int i = 0; i < files; ++i)
        QCOMPARE(fileContent(copy(QString("d%1/f%2.txt").arg(i % 7).arg(i))), QByteArray("content ") + QByteArray::number(i));
}

void TestVerify::missingCopyFailsAndChangesNothing()
{
    writeFile(src("a.txt"), "a");
    backUp();
    QVERIFY(QDir(task.savePath).removeRecursively());
    const VerifyOutcome out = verify();
    QCOMPARE(out.report.outcome, Outcome::Failed);
    QCOMPARE(out.report.failureReason, Reason::CopyMissing);
    QVERIFY(!QFileInfo::exists(task.savePath));
}

// A snapshot of thousands of rows is read on several connections at once, each handing its folders on
// as they come; a folder whose rows two connections share, and the last folder of each, are read too.
void TestVerify::rowsReadInPartsAreAllRead()
{
    const int files = 10000;
    const auto rel = [](int i) { return QString("d%1/f%2.txt").arg(i / 1500).arg(i); };
    for (int i = 0; i < files; ++i)
        writeFile(src(rel(i)), QByteArray::number(i));
    backUp();
    const QList<int> flipped = {0, 1499, 1500, 4999, 5000, 7777, files - 1};
    for (const int i : flipped)
        flipByte(copy(rel(i)), 0);

    const VerifyOutcome out = verify();
    QCOMPARE(out.report.outcome, Outcome::Warning);
    QCOMPARE(out.checked, qint64(files));
    QStringList named;
    for (const FailedItem &item : out.report.items) {
        QCOMPARE(item.reason, Reason::CopyDamaged);
        named.append(item.path);
    }
    named.sort();
    QStringList expected;
    for (const int i : flipped)
        expected.append(src(rel(i)));
    expected.sort();
    QCOMPARE(named, expected);
    for (const int i : flipped)
        QCOMPARE(fileContent(copy(rel(i))), QByteArray::number(i));
}

// A verify stopped as it begins is cancelled, not failed, and the next one reads the same share.
void TestVerify::stopCancelsAndKeepsTheShare()
{
    for (int i = 0; i < 20; ++i)
        writeFile(src(QString("f%1.txt").arg(i)), QByteArray::number(i));
    backUp();
    flipByte(copy("f3.txt"), 0);
    const VerifyOutcome stopped = verify(50, true);
    QCOMPARE(stopped.report.outcome, Outcome::Cancelled);
    QCOMPARE(stopped.checked, qint64(0));
    QVERIFY(fileContent(copy("f3.txt")) != QByteArray("3")); // nothing mended
    const VerifyOutcome next = verify(50);
    QCOMPARE(next.share, stopped.share);
    QVERIFY(next.checked > 0);
}

// An automatic run of a task that asks for a daily verify reads its share back before a pass, under
// that pass's lock, once a day: the damaged copy is mended and the verify is in the history.
void TestVerify::dailyShareOfAnAutomaticRun()
{
    writeFile(src("a.txt"), "alpha");
    writeFile(src("b.txt"), "beta");
    backUp();
    flipByte(copy("b.txt"), 0);
    task.setting.verify.percent = 100;
    task.setting.autoBak = {0, 0, 15, false};
    task.lastTime = 1;

    TaskRun run(task.id);
    QSignalSpy verified(&run, &TaskRun::verified);
    QSignalSpy passes(&run, &TaskRun::passEnded);
    QVERIFY(run.start(task, true, false));
    QVERIFY(passes.wait(60000));
    clock->advance(16000);
    QVERIFY(verified.wait(60000));
    const PassReport report = verified.at(0).at(1).value<PassReport>();
    QCOMPARE(report.kind, PassKind::Verify);
    QCOMPARE(report.outcome, Outcome::Warning);
    QCOMPARE(report.items.first().reason, Reason::CopyDamaged);
    QCOMPARE(fileContent(copy("b.txt")), QByteArray("beta"));
    // The next pass a day later than the verify, not before.
    QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 2, 60000);
    clock->advance(16000);
    QTRY_COMPARE_WITH_TIMEOUT(passes.size(), 3, 60000);
    QCOMPARE(verified.size(), 1);
    run.stop();
}

QTEST_GUILESS_MAIN(TestVerify)
#include "tst_verify.moc"
