// The pause entries of the row's and the tray's menus: each makes or removes the request the pass
// reads, and only the entries that change something are enabled.
#include "support/TestSupport.h"

#include "engine/PassPause.h"
#include "ui/PauseActions.h"

#include <QDateTime>
#include <QMenu>
#include <QTest>

// Triggers menu entries by their text and reads the result back with pauseRequestedUntil(). The
// request outlives the menu that made it, so the blocks of the test build on each other and must
// run in order.
class TestPauseActions : public QObject
{
    Q_OBJECT

    static QAction *entry(QMenu &menu, const QString &text)
    {
        for (QAction *a : menu.actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
    }

    void entriesMakeAndRemoveTheRequest()
    {
        const auto enabled = [](QMenu &menu) {
            QList<bool> on;
            for (QAction *a : menu.actions())
                on << a->isEnabled();
            return on;
        };
        {
            QMenu menu;
            addPauseActions(menu, 3);
            QCOMPARE(menu.actions().size(), 3);
            QCOMPARE(enabled(menu), (QList<bool>{true, true, false}));
            // The clock moves during trigger(), so the end is bracketed: at least 3,600,000 ms
            // after this reading, at most that long after a second one.
            const qint64 before = QDateTime::currentMSecsSinceEpoch();
            entry(menu, QStringLiteral("暂停 1 小时"))->trigger();
            const qint64 until = pauseRequestedUntil(3);
            QVERIFY(until >= before + 3600 * 1000 && until <= QDateTime::currentMSecsSinceEpoch() + 3600 * 1000);
        }
        {
            // A new menu finds the hour's request still in force, so only 继续 is enabled.
            QMenu menu;
            addPauseActions(menu, 3);
            QCOMPARE(enabled(menu), (QList<bool>{false, false, true}));
            entry(menu, QStringLiteral("继续"))->trigger();
            QCOMPARE(pauseRequestedUntil(3), -1);
        }
        QMenu menu;
        addPauseActions(menu, 3);
        entry(menu, QStringLiteral("暂停"))->trigger();
        // 0 is a pause with no end time, -1 no request; 4 stays at -1 because a pause belongs to
        // one id.
        QCOMPARE(pauseRequestedUntil(3), 0);
        QCOMPARE(pauseRequestedUntil(4), -1);
        QVERIFY(requestResume(3));
    }
};

QTEST_MAIN(TestPauseActions)
#include "tst_pauseactions.moc"
