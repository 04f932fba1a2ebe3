// Whether a window can be shown, from the environment and the toolkit's own arguments.
#include "platform/desktop/Display.h"

#include <QTest>

class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void available_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env"); // NAME=value pairs
        QTest::addColumn<bool>("available");
        const QStringList none;
        QTest::newRow("nothing set") << none << none << false;
        QTest::newRow("empty DISPLAY") << none << QStringList{"DISPLAY="} << false;
        QTest::newRow("X display") << none << QStringList{"DISPLAY=:0"} << true;
        QTest::newRow("Wayland display") << none << QStringList{"WAYLAND_DISPLAY=wayland-0"} << true;
        QTest::newRow("offscreen") << none << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
        QTest::newRow("minimal") << none << QStringList{"QT_QPA_PLATFORM=minimal"} << true;
        QTest::newRow("vnc with options") << none << QStringList{"QT_QPA_PLATFORM=vnc:size=800x600"} << true;
        QTest::newRow("fallback list") << none << QStringList{"QT_QPA_PLATFORM=wayland;offscreen"} << true;
        QTest::newRow("xcb without display") << none << QStringList{"QT_QPA_PLATFORM=xcb"} << false;
        QTest::newRow("a name that only starts like one") << none << QStringList{"QT_QPA_PLATFORM=minimalist"} << false;
        QTest::newRow("argument over environment") << QStringList{"-platform", "xcb"}
                                                   << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
        QTest::newRow("argument, two dashes") << QStringList{"--platform", "offscreen"} << none << true;
        QTest::newRow("argument without its value") << QStringList{"-platform"} << none << false;
        QTest::newRow("argument with a display") << QStringList{"-platform", "xcb"} << QStringList{"DISPLAY=:1"} << true;
    }
    void available()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(bool, available);
        QProcessEnvironment e;
        for (const QString &pair : env)
            e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
#ifdef Q_OS_WIN
        available = true;
#endif
        QCOMPARE(displayAvailable(args, e), available);
    }

    void sentenceInBothLanguages()
    {
        const QString s = noDisplaySentence();
        QVERIFY(s.contains(QStringLiteral("桌面会话")));
        QVERIFY(s.contains(QStringLiteral("desktop session")));
        QVERIFY(s.contains(QStringLiteral("xvfb-run")));
    }
};

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
