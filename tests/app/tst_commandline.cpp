// The built program's own options and its start without a display, run as a separate process.
#include "support/TestSupport.h"

#include "platform/desktop/Display.h"

#include <QProcess>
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

    // Without a display, and with one that is set but cannot be reached: the sentence and exit code 1,
    // not an abort.
    void withoutDisplay_data()
    {
        QTest::addColumn<QString>("display");
        QTest::newRow("none set") << QString();
        QTest::newRow("unreachable") << QStringLiteral(":9731");
    }
    void withoutDisplay()
    {
        QFETCH(QString, display);
        QProcess p;
        run(p, {}, display);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(noDisplaySentence()));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
