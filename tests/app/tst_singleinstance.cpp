#include "support/WindowSupport.h"

#include "app/InstanceChannel.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QLockFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

namespace {
// A key of its own, so that a real instance on this machine is never disturbed.
const QString key = QStringLiteral("QingLanGeBackupTest");

// Helper mode of this executable: holds the lock like a running instance until stdin closes.
int holdLock()
{
    QLockFile guard(singleInstanceLockPath(key));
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

// Helper mode of this executable: a running instance with its channel, which says "shown" for every
// request to show its window, until stdin closes.
int serve(QCoreApplication &app)
{
    QLockFile guard(singleInstanceLockPath(key));
    if (!acquireSingleInstance(guard)) {
        std::puts("busy");
        return 2;
    }
    InstanceChannel channel;
    QObject::connect(&channel, &InstanceChannel::showRequested, []() {
        std::puts("shown");
        std::fflush(stdout);
    });
    if (!channel.listen(singleInstanceSocketPath(key)))
        return 3;
    std::puts("held");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app]() {
        char c;
        if (::read(0, &c, 1) <= 0)
            app.quit();
    });
    return app.exec();
}

// Starts a holder process (this program, or a copy of it run through prefix with env, in mode --hold or
// --serve) and waits until it holds the lock.
bool startHolder(QProcess &p, const QString &program = QCoreApplication::applicationFilePath(),
                 const QStringList &prefix = {}, const QProcessEnvironment &env = {},
                 const QString &mode = QStringLiteral("--hold"))
{
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    const QStringList command = prefix + QStringList{program, mode};
    p.start(command.first(), command.mid(1));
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
        QLockFile first(singleInstanceLockPath(key));
        QVERIFY(acquireSingleInstance(first));
        {
            QLockFile second(singleInstanceLockPath(key));
            QVERIFY(!acquireSingleInstance(second));
            QVERIFY(first.isLocked()); // the failed attempt leaves the holder's lock in place
        }
        QLockFile third(singleInstanceLockPath(key));
        QVERIFY(!acquireSingleInstance(third));
        first.unlock();
        QVERIFY(acquireSingleInstance(third));
    }

    // A running instance in another process: the second start is told so and the first runs on,
    // also when the second start has another temporary folder.
    void liveInstanceInAnotherProcess()
    {
        QProcess holder;
        QVERIFY(startHolder(holder));
        const QByteArray tmp = qgetenv("TMPDIR");
        QTemporaryDir otherTmp;
        qputenv("TMPDIR", QFile::encodeName(otherTmp.path()));
        QLockFile guard(singleInstanceLockPath(key));
        QString seen;
        answerNextMessage(QStringLiteral("确定"), &seen);
        QVERIFY(!claimSingleInstance(guard, key));
        qputenv("TMPDIR", tmp);
        QCOMPARE(seen, QStringLiteral("软件运行中，请不要重复打开"));
        QVERIFY(!guard.isLocked());

        QCOMPARE(holder.state(), QProcess::Running);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
        QCOMPARE(holder.exitCode(), 0);
        // A holder that ended normally gave its lock back.
        QVERIFY(acquireSingleInstance(guard));
    }

    // A running instance that serves its channel is asked to show its window, and the second start
    // ends without a message; a socket left by a killed instance is served again by the next one.
    void secondStartShowsTheFirst()
    {
        for (int round = 0; round < 2; ++round) {
            QProcess first;
            QVERIFY(startHolder(first, QCoreApplication::applicationFilePath(), {}, {}, QStringLiteral("--serve")));
            QLockFile guard(singleInstanceLockPath(key));
            bool shown = false;
            onNextModal([&](QWidget *w) {
                shown = true;
                w->close();
            }, 500);
            QVERIFY(!claimSingleInstance(guard, key));
            QVERIFY(!guard.isLocked());
            QTRY_VERIFY(first.canReadLine());
            QCOMPARE(first.readLine().trimmed(), QByteArray("shown"));
            QTest::qWait(700); // let the watcher run out before its captures go
            QVERIFY(!shown);
            if (round == 0) {
                first.kill(); // its socket file stays behind
                QVERIFY(first.waitForFinished(30000));
                QVERIFY(QFile::exists(singleInstanceSocketPath(key)));
            } else {
                first.closeWriteChannel();
                QVERIFY(first.waitForFinished(30000));
                QCOMPARE(first.exitCode(), 0);
            }
        }
    }

    // The real program's second start: the first one's window comes back and the second exits 0.
    // An instance killed while holding the lock must not keep the program from starting.
    void staleLockOfKilledProcess()
    {
        QProcess holder;
        QVERIFY(startHolder(holder));
        holder.kill(); // SIGKILL: no clean-up runs in the holder
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

        QLockFile guard(singleInstanceLockPath(key));
        bool shown = false;
        onNextModal([&](QWidget *w) {
            shown = true;
            w->close();
        }, 500);
        QVERIFY(claimSingleInstance(guard, key));
        QTest::qWait(700); // let the watcher run out before its captures go
        QVERIFY(!shown);

        // And the new holder is a live one again for the next start.
        QProcess second;
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold")});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("busy"));
    }

    // Another user's running instance never keeps this user's from starting.
    void otherUsersInstanceDoesNotCount()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run a second user's instance");
        SharedTempDir shared;
        const QString program = copyOfProgram(shared);
        QVERIFY(!program.isEmpty());
        const QString theirs = shared.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(theirs));
        QVERIFY(::chown(QFile::encodeName(theirs).constData(), 65534, 65534) == 0);
        QVERIFY(QFile::setPermissions(theirs, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), theirs);
        env.insert(QStringLiteral("HOME"), theirs);
        QProcess holder;
        QVERIFY(startHolder(holder, program,
                            {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                             QStringLiteral("--clear-groups")},
                            env));
        QLockFile mine(singleInstanceLockPath(key));
        QVERIFY(acquireSingleInstance(mine));
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        return holdLock();
    }
    if (argc == 2 && qstrcmp(argv[1], "--serve") == 0) {
        QCoreApplication app(argc, argv);
        return serve(app);
    }
    QApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
