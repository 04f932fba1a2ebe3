// The sleep inhibitor against a private system bus (dbus-daemon started here) with a stand-in for
// logind that hands out inhibitor descriptors as logind does: taken while a pass runs, let go after its
// end, after a stop and when the process holding it is killed.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/PassPause.h"
#include "engine/Snapshot.h"
#include "engine/WorkerBackup.h"
#include "platform/SleepInhibitor.h"
#include "store/Database.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const char kHoldVariable[] = "QINGLAN_TEST_HOLD_INHIBITOR";

// logind's part: each Inhibit call gets the write end of a pipe; its lock lasts while that end is open
// anywhere, which the read end kept here tells.
class Login1StandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~Login1StandIn() override
    {
        for (const int fd : readEnds)
            ::close(fd);
    }
    // Locks given out and not let go, and the arguments of the latest call.
    int held() const
    {
        QMutexLocker locker(&guard);
        int n = 0;
        for (const int fd : readEnds) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0)
                ++n;
        }
        return n;
    }
    QStringList lastCall() const
    {
        QMutexLocker locker(&guard);
        return call;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return QDBusUnixFileDescriptor();
        QMutexLocker locker(&guard);
        call = {what, who, why, mode};
        readEnds.append(ends[0]);
        QDBusUnixFileDescriptor given(ends[1]);
        ::close(ends[1]);
        return given;
    }

private:
    mutable QMutex guard;
    QList<int> readEnds;
    QStringList call;
};

int holdAsAnotherProcess()
{
    SleepInhibitor awake;
    std::printf("%s\n", awake.held() ? "held" : "not held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

class TestSleepInhibitor : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    MockClock clock; // files age by moving it
    QProcess daemon;
    Login1StandIn login1;

    // A task over two fresh folders with a file to copy, and its snapshot table.
    TaskRecord task(int id)
    {
        TaskRecord t;
        t.id = id;
        t.targetPath = dir.filePath(QStringLiteral("src%1").arg(id));
        t.savePath = dir.filePath(QStringLiteral("copy%1").arg(id));
        writeFile(t.targetPath + QStringLiteral("/a.txt"), "a");
        clock.letFilesAge();
        const QString conn = QStringLiteral("setup");
        openDatabase(QStringLiteral("bak_") + QString::number(id), conn);
        createSnapshotTable(conn);
        closeDatabase(conn);
        return t;
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("dbus-daemon is not installed");
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        writeFile(config, QStringLiteral("<busconfig><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                         "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                                         "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy>"
                                         "</busconfig>")
                              .arg(dir.filePath(QStringLiteral("bus")))
                              .toUtf8());
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address")});
        QVERIFY(daemon.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(daemon.readLine().trimmed());
        QVERIFY(!address.isEmpty());
        // Read by the first use of the system bus in this process, and by the child processes.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        QDBusConnection standIn = QDBusConnection::connectToBus(address, QStringLiteral("login1"));
        QVERIFY(standIn.isConnected());
        QVERIFY(standIn.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1, QDBusConnection::ExportAllSlots));
        QVERIFY(standIn.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("login1"));
        daemon.kill();
        daemon.waitForFinished();
    }

    // Held from the pass's first step to its end report, let go within a second of the end.
    void heldForThePass()
    {
        WorkerBackup worker;
        worker.setTask(task(1));
        std::atomic<int> heldAtCopy{-1};
        connect(&worker, &WorkerBackup::signalRet, this, [&](const MysignalRetType &s) {
            if (s.keyword == QLatin1String("in_backup"))
                heldAtCopy = login1.held();
        }, Qt::DirectConnection);
        worker.start();
        // The stand-in answers in this thread: the event loop runs while waiting.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 60000);
        QCOMPARE(heldAtCopy.load(), 1);
        QCOMPARE(login1.lastCall(), (QStringList{"sleep", "青岚鸽备份", "正在备份", "block"}));
        QTRY_COMPARE_WITH_TIMEOUT(login1.held(), 0, 1000);
    }

    // A pass held by a pause and then stopped lets go within a second of the stop.
    void letGoOnStop()
    {
        const TaskRecord t = task(2);
        WorkerBackup worker;
        worker.setTask(t);
        connect(&worker, &WorkerBackup::signalRet, this, [&](const MysignalRetType &s) {
            // Seen by the pass before its copy begins.
            if (s.keyword == QLatin1String("computing")) {
                requestPause(t.id, 0);
                QThread::msleep(500);
            }
        }, Qt::DirectConnection);
        const auto end = qScopeGuard([&]() {
            worker.requestStop();
            worker.wait();
        });
        worker.start();
        QTRY_COMPARE_WITH_TIMEOUT(pauseRequestedUntil(t.id), 0, 60000);
        QTest::qWait(600);
        QVERIFY(worker.isRunning());
        QCOMPARE(login1.held(), 1);
        worker.requestStop();
        QElapsedTimer sinceStop;
        sinceStop.start();
        QTRY_COMPARE_WITH_TIMEOUT(login1.held(), 0, 1000);
        QTRY_VERIFY(worker.isFinished());
        QVERIFY(sinceStop.elapsed() < 1500);
    }

    // The lock of a process that is killed goes with it.
    void letGoOnKill()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 20000);
        QCOMPARE(child.readLine().trimmed(), QByteArray("held"));
        QCOMPARE(login1.held(), 1);
        child.kill();
        QTRY_COMPARE_WITH_TIMEOUT(login1.held(), 0, 1000);
        child.waitForFinished();
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kHoldVariable)) {
        QCoreApplication app(argc, argv);
        return holdAsAnotherProcess();
    }
    QCoreApplication app(argc, argv);
    TestSleepInhibitor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sleepinhibitor.moc"
