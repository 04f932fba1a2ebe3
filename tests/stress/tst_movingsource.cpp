// A source that changes while passes run: files and folders appear and vanish, files are renamed
// and rewritten, one file grows the whole time. No pass fails to end, and the first pass after the
// churn stops leaves the copy and the snapshot equal to the source.
#include "StressSupport.h"
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Random changes under root until stop is set; a second thread keeps appending to growing.
void churn(const QString &root, const std::atomic<bool> &stop)
{
    QRandomGenerator rng(7);
    int n = 0;
    while (!stop) {
        ++n;
        const QString dir = root + QStringLiteral("/d%1").arg(rng.bounded(8));
        const QString file = dir + QStringLiteral("/f%1.dat").arg(rng.bounded(40));
        switch (rng.bounded(7)) {
        case 0:
        case 1:
            writeFile(file, QByteArray(int(rng.bounded(20000)), char('a' + n % 26)));
            break;
        case 2:
            QFile::remove(file);
            break;
        case 3: {
            QFile f(file);
            if (f.open(QIODevice::Append))
                f.write(QByteArray(int(rng.bounded(5000)), 'z'));
            break;
        }
        case 4:
            QFile::rename(file, dir + QStringLiteral("/f%1.dat").arg(rng.bounded(40)));
            break;
        case 5:
            writeFile(dir + QStringLiteral("/burst%1/x.txt").arg(n), "burst");
            break;
        case 6:
            for (const QString &b : QDir(dir).entryList({QStringLiteral("burst*")}, QDir::Dirs))
                QDir(dir + QLatin1Char('/') + b).removeRecursively();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void grow(const QString &file, const std::atomic<bool> &stop)
{
    while (!stop) {
        QFile f(file);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(64 * 1024, 'g'));
        f.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

class TestMovingSource : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private slots:
    void initTestCase() { initTestEnvironment(); }

    void copyCatchesUpAfterChurn()
    {
        QTemporaryDir base;
        const QString source = base.path() + QStringLiteral("/src");
        const QString copy = base.path() + QStringLiteral("/copy");
        for (int d = 0; d < 8; ++d) {
            for (int f = 0; f < 40; ++f)
                writeFile(source + QStringLiteral("/d%1/f%2.dat").arg(d).arg(f), QByteArray(1000 + f, char('A' + d)));
        }
        writeFile(source + QStringLiteral("/growing.bin"), QByteArray(4 * 1024 * 1024, 'g'));
        clock.letFilesAge();

        freshAppFolder();
        MainWindow window;
        TaskRecord task = stress::createTask(window, source, copy);
        QVERIFY(stress::runPass(task, true).ended);

        std::atomic<bool> stop{false};
        std::thread changer(churn, source, std::cref(stop));
        std::thread grower(grow, source + QStringLiteral("/growing.bin"), std::cref(stop));
        bool allEnded = true;
        for (int pass = 0; pass < 8; ++pass) {
            const stress::PassOutcome outcome = stress::runPass(task, pass % 4 == 3);
            allEnded = allEnded && outcome.ended && outcome.keywords.endsWith(QStringLiteral("bak_over"));
        }
        stop = true;
        changer.join();
        grower.join();
        QVERIFY(allEnded);

        clock.letFilesAge();
        QVERIFY(stress::runPass(task, false).ended);
        QCOMPARE(stress::treeImage(copy), stress::treeImage(source));
        QStringList rows;
        for (const QVariantMap &row : stress::snapshotRows(task.id))
            rows << row.value(QStringLiteral("path")).toString().mid(source.size());
        rows.sort();
        QStringList paths = stress::treeImage(source).keys();
        paths.sort();
        QCOMPARE(rows, paths);
    }

    // A file changed after the last pass of a task that then switches to MD5 comparison: the digests
    // filled in for the switch must not vouch for content that never reached the copy folder.
    void changeBeforeSwitchToMd5IsCopied()
    {
        QTemporaryDir base;
        const QString source = base.path() + QStringLiteral("/src");
        const QString copy = base.path() + QStringLiteral("/copy");
        writeFile(source + QStringLiteral("/a.txt"), "first");
        writeFile(source + QStringLiteral("/b.txt"), "same");
        clock.letFilesAge();
        freshAppFolder();
        MainWindow window;
        TaskRecord task = stress::createTask(window, source, copy);
        stress::runPass(task, true);

        writeFile(source + QStringLiteral("/a.txt"), "second, longer");
        task.setting.contrast.info = false;
        task.setting.contrast.md5 = true;
        const stress::PassOutcome outcome = stress::runPass(task, false);
        QVERIFY(outcome.keywords.contains(QStringLiteral("update_md5")));
        QCOMPARE(stress::readFile(copy + QStringLiteral("/a.txt")), QByteArray("second, longer"));
    }
};

QTEST_MAIN(TestMovingSource)
#include "tst_movingsource.moc"
