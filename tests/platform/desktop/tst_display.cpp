// Whether a window can be shown, from the environment and the toolkit's own arguments.
#include "platform/desktop/Display.h"

#include <QLocalServer>
#include <QTest>

// Checks at two depths whether a window can be shown: displayAvailable() is given settings alone,
// while displayReachable() is tried against live local sockets. Both take the arguments and a
// QProcessEnvironment built from each row's NAME=value pairs, so the display settings of the
// session running the test don't leak in. On Windows the first is expected to be true for every
// row, and the socket tests aren't built. A last test looks for fixed parts of the no-display
// sentence.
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
        // One platform in the list that needs no display is enough: wayland has none here,
        // offscreen does without.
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
        // Splits at the first equals sign only: QT_QPA_PLATFORM=vnc:size=800x600 gives the value
        // vnc:size=800x600, with its own equals sign kept.
        for (const QString &pair : env)
            e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
#ifdef Q_OS_WIN
        available = true;
#endif
        QCOMPARE(displayAvailable(args, e), available);
    }

#ifndef Q_OS_WIN
    // A display is reachable when its server takes a connection: an X server on its abstract socket,
    // a compositor on its socket in the runtime folder or at a path; nothing listening is none.
    void reachable_data()
    {
        QTest::addColumn<QStringList>("env"); // NAME=value pairs; "@" is this test's server
        QTest::addColumn<bool>("reachable");
        QTest::newRow("X server") << QStringList{"DISPLAY=:@"} << true;
        // With 9700 as the server's number this is unix:9700.0, still the local server, since the
        // screen suffix is not part of the socket name.
        QTest::newRow("X server, screen 0") << QStringList{"DISPLAY=unix:@.0"} << true;
        QTest::newRow("X display nobody serves") << QStringList{"DISPLAY=:9734"} << false;
        QTest::newRow("not a display") << QStringList{"DISPLAY=nonsense"} << false;
        // No server is started for this host, yet the answer is true: a display on another host
        // counts as reachable.
        QTest::newRow("X display on another host") << QStringList{"DISPLAY=elsewhere:0"} << true;
        QTest::newRow("compositor by name") << QStringList{"WAYLAND_DISPLAY=qinglan-test-wayland"} << true;
        QTest::newRow("compositor nobody serves") << QStringList{"WAYLAND_DISPLAY=qinglan-test-none"} << false;
        QTest::newRow("dead X, live compositor") << QStringList{"DISPLAY=:9734", "WAYLAND_DISPLAY=qinglan-test-wayland"}
                                                  << true;
        QTest::newRow("offscreen needs none") << QStringList{"DISPLAY=:9734", "QT_QPA_PLATFORM=offscreen"} << true;
        QTest::newRow("nothing set") << QStringList{} << false;
    }
    void reachable()
    {
        QFETCH(QStringList, env);
        QFETCH(bool, reachable);
        // The X server: an abstract socket of a free display number, so no file is made for it.
        QLocalServer x;
        x.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        // Counts up from 9700 while the name is taken; if 9800 fails too, the loop ends and the
        // check below fails the row.
        int number = 9700;
        while (!x.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) && number < 9800)
            ++number;
        QVERIFY(x.isListening());
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        QVERIFY(!runtime.isEmpty());
        QLocalServer compositor;
        // A socket file left by a run that crashed would make listen() fail.
        QLocalServer::removeServer(runtime + QStringLiteral("/qinglan-test-wayland"));
        // The kernel queues connections to a listening socket, so neither server needs an event
        // loop or an accept.
        QVERIFY(compositor.listen(runtime + QStringLiteral("/qinglan-test-wayland")));
        QProcessEnvironment e;
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        for (QString pair : env)
            e.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1).replace(QLatin1Char('@'), QString::number(number)));
        // Both servers listen in every row, so a false answer shows that a server the row doesn't
        // name isn't counted.
        QCOMPARE(displayReachable({}, e), reachable);
        // A compositor named by its path.
        if (env.isEmpty()) {
            // Only the row with nothing set gets here, so the full path is the sole display in e.
            e.insert(QStringLiteral("WAYLAND_DISPLAY"), runtime + QStringLiteral("/qinglan-test-wayland"));
            QVERIFY(displayReachable({}, e));
        }
    }
#endif

    void sentenceInBothLanguages()
    {
        const QString s = noDisplaySentence();
        QVERIFY(s.contains(QStringLiteral("桌面会话")));
        QVERIFY(s.contains(QStringLiteral("desktop session")));
        QVERIFY(s.contains(QStringLiteral("xvfb-run")));
    }
};

// Runs on a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
