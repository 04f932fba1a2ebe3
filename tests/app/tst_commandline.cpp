// The built program's own options and its start without a display, run as a separate process.
#include "support/TestSupport.h"

#include "platform/desktop/Display.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class TestCommandLine : public QObject
{
    Q_OBJECT

    // Runs the program with args, with no display and no platform in its environment unless display names one.
    static void run(QProcess &p, const QStringList &args, const QString &display = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QINGLAN_EXECUTABLE), args);
        if (!p.waitForFinished(30000))
            p.kill();
    }

private slots:
    // Answered before anything else: no display is needed, so no window and no single-instance guard.
    void ownOptions_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("firstLine");
        const QString version = QStringLiteral("青岚鸽备份 qinglange-backup ") + QStringLiteral(QINGLAN_VERSION);
        QTest::newRow("--version") << QStringList{"--version"} << version;
        QTest::newRow("after Qt's options") << QStringList{"-platform", "xcb", "--version"} << version;
        QTest::newRow("--help") << QStringList{"--help"} << "用法 / Usage: qinglange-backup [--help | --version] [Qt options]";
        QTest::newRow("-h") << QStringList{"-h"} << "用法 / Usage: qinglange-backup [--help | --version] [Qt options]";
    }
    void ownOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, firstLine);
        QProcess p;
        run(p, args);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(out.section(QLatin1Char('\n'), 0, 0), firstLine);
        QCOMPARE(p.readAllStandardError(), QByteArray());
    }

    // Without a display, with one that is set but cannot be reached, and with one whose server takes
    // the connection and drops it (which only the toolkit finds out): the sentence alone and exit
    // code 1, not an abort nor the toolkit's own advice.
    void withoutDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("none set") << QString();
        QTest::newRow("unreachable") << QStringLiteral(":9731");
        QTest::newRow("refusing server") << QStringLiteral("127.0.0.1:@");
    }
    void withoutDisplay()
    {
        QFETCH(QString, display);
        // An X server over TCP on loopback that hangs up on every client.
        QTcpServer refusing;
        int number = 9000;
        while (!refusing.listen(QHostAddress::LocalHost, quint16(6000 + number)) && number < 9100)
            ++number;
        QVERIFY(refusing.isListening());
        connect(&refusing, &QTcpServer::newConnection, &refusing, [&refusing]() {
            while (QTcpSocket *client = refusing.nextPendingConnection())
                client->abort();
        });
        display.replace(QLatin1Char('@'), QString::number(number));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QINGLAN_EXECUTABLE), {});
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 30000);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), noDisplaySentence() + QLatin1Char('\n'));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
