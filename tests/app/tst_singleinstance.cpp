#include "support/TestSupport.h"

#include "app/SingleInstance.h"

#include <QApplication>
#include <QProcess>
#include <QSharedMemory>
#include <QTest>

#include <cstdio>

namespace {
// A key of its own, so that a real instance on this machine is never disturbed.
const QString key = QStringLiteral("QingLanGeBackupTest");

// Helper mode of this executable: holds the segment like a running instance until stdin closes.
int holdSegment()
{
    QSharedMemory guard(key);
    if (!acquireSingleInstance(guard)) {
        std::puts("busy");
        return 2;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

// Starts a holder process and waits until it owns the segment.
bool startHolder(QProcess &p)
{
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold")});
    if (!p.waitForStarted())
        return false;
    while (p.state() == QProcess::Running && !p.canReadLine())
        p.waitForReadyRead(30000);
    return p.readLine().trimmed() == "held";
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    void oneHolderPerKey()
    {
        QSharedMemory first(key);
        QVERIFY(acquireSingleInstance(first));
        {
            QSharedMemory second(key);
            QVERIFY(!acquireSingleInstance(second));
            QVERIFY(first.isAttached()); // the failed attempt leaves the holder's segment in place
        }
        QSharedMemory third(key);
        QVERIFY(!acquireSingleInstance(third));
        QVERIFY(first.detach());
        QVERIFY(acquireSingleInstance(third));
    }

    // A running instance in another process: the second start is told so and the first runs on.
    void liveInstanceInAnotherProcess()
    {
        QProcess holder;
        QVERIFY(startHolder(holder));
        QSharedMemory guard(key);
        QString seen;
        answerNextMessage(QStringLiteral("确定"), &seen);
        QVERIFY(!claimSingleInstance(guard));
        QCOMPARE(seen, QStringLiteral("软件运行中，请不要重复打开"));
        QVERIFY(!guard.isAttached());

        QCOMPARE(holder.state(), QProcess::Running);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
        QCOMPARE(holder.exitCode(), 0);
        // A holder that ended normally gave its segment back.
        QVERIFY(acquireSingleInstance(guard));
    }

    // An instance killed while holding the segment must not keep the program from starting.
    void staleSegmentOfKilledProcess()
    {
        QProcess holder;
        QVERIFY(startHolder(holder));
        holder.kill(); // SIGKILL: no clean-up runs in the holder
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

        QSharedMemory guard(key);
        bool shown = false;
        onNextModal([&](QWidget *w) {
            shown = true;
            w->close();
        }, 500);
        QVERIFY(claimSingleInstance(guard));
        QTest::qWait(700); // let the watcher run out before its captures go
        QVERIFY(!shown);

        // And the new holder is a live one again for the next start.
        QProcess second;
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold")});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("busy"));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        return holdSegment();
    }
    QApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
