#include "support/WindowSupport.h"

#include "app/SingleInstance.h"

#include <QApplication>
#include <QLockFile>
#include <QProcess>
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

// Starts a holder process (this program, or a copy of it run through prefix with env) and waits until
// it holds the lock.
bool startHolder(QProcess &p, const QString &program = QCoreApplication::applicationFilePath(),
                 const QStringList &prefix = {}, const QProcessEnvironment &env = {})
{
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    const QStringList command = prefix + QStringList{program, QStringLiteral("--hold")};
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
        QVERIFY(!claimSingleInstance(guard));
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
        QVERIFY(claimSingleInstance(guard));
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
    QApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
