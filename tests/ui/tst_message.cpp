/*
 * Drives showMessage through its modal box and checks both what the user sees and what the caller
 * gets back. Each test first arms onNextModal with a callback, then makes the call, because
 * showMessage returns only once the box has ended. The callback copies what it needs into locals
 * captured by reference and ends the box, and the checks follow after the call. The _data slots
 * feed their rows to the test of the same name.
 */
#include "support/WindowSupport.h"

#include "ui/Message.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

class TestMessage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    // How the box ends: clicking a button by its text, Escape, or the title bar's close button.
    void kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("result");
        const QStringList ok{QStringLiteral("确定")};
        const QStringList yesNo{QStringLiteral("是"), QStringLiteral("否")};
        // The column types must match exactly, hence the int() around the enum value; QTest itself
        // turns the plain literals into QString.
        QTest::newRow("success ok") << "success" << "确定" << ok << ":/icons/images/img-3.png" << int(QMessageBox::Yes);
        // With a single button every way out gives Yes, closing included.
        QTest::newRow("fail closed") << "fail" << "close" << ok << ":/icons/images/img-4.png" << int(QMessageBox::Yes);
        QTest::newRow("information escape") << "information" << "escape" << ok << ":/icons/images/img-5.png"
                                            << int(QMessageBox::Yes);
        QTest::newRow("question yes") << "question" << "是" << yesNo << ":/icons/images/img-6.png" << int(QMessageBox::Yes);
        QTest::newRow("question no") << "question" << "否" << yesNo << ":/icons/images/img-6.png" << int(QMessageBox::No);
        // Dismissing a question counts as No, so only a click on 是 gives Yes.
        QTest::newRow("question closed") << "question" << "close" << yesNo << ":/icons/images/img-6.png"
                                         << int(QMessageBox::No);
        QTest::newRow("question escape") << "question" << "escape" << yesNo << ":/icons/images/img-6.png"
                                         << int(QMessageBox::No);
    }
    void kinds()
    {
        QFETCH(QString, kind);
        QFETCH(QString, ending);
        QFETCH(QStringList, buttons);
        QFETCH(QString, picture);
        QFETCH(int, result);
        // Filled while the box is open and checked later: a failing QCOMPARE inside the callback
        // would return from the lambda alone, before the box is ended.
        QStringList seenButtons;
        QString title, text;
        Qt::WindowFlags flags;
        bool pictureMatches = false;
        bool hasWindowIcon = false;
        onNextModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            flags = box->windowFlags();
            hasWindowIcon = !box->windowIcon().isNull();
            // QImage comparison also takes the pixel format into account, so the file's image is
            // first converted to the format of the icon's.
            pictureMatches = box->iconPixmap().toImage() == QImage(picture).convertToFormat(box->iconPixmap().toImage().format());
            for (QAbstractButton *b : box->buttons())
                seenButtons << b->text();
            if (ending == QLatin1String("close")) {
                box->close();
            } else if (ending == QLatin1String("escape")) {
                // Sent straight to the box, so the key does not depend on which window has the
                // focus.
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &esc);
            } else {
                for (QAbstractButton *b : box->buttons())
                    if (b->text() == ending)
                        b->click();
            }
        });
        QCOMPARE(showMessage(QStringLiteral("温馨提示"), QStringLiteral("正文"), kind), result);
        QCOMPARE(title, QStringLiteral("温馨提示"));
        QCOMPARE(text, QStringLiteral("正文"));
        // The order of the buttons depends on the platform's layout, so both lists are sorted and
        // only the texts count.
        seenButtons.sort();
        buttons.sort();
        QCOMPARE(seenButtons, buttons);
        // Two null images compare equal, so a missing resource could otherwise pass as a match.
        QVERIFY(!QImage(picture).isNull());
        QVERIFY(pictureMatches);
        QVERIFY(hasWindowIcon);
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    }

    // A short box is still wide enough for its title in a title bar: half as wide again as the title's
    // text plus room for the window manager's icon and buttons, and no narrower than 320 pixels.
    void wideEnoughForItsTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // The body is kept shorter than the title, so that it cannot make the box wide enough by
        // itself.
        QTest::newRow("温馨提示") << QStringLiteral("温馨提示") << QStringLiteral("好");
        QTest::newRow("请谨慎操作") << QStringLiteral("请谨慎操作") << QStringLiteral("删除？");
    }
    void wideEnoughForItsTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Stays 0 if the callback never runs, which fails the 320 check.
        int width = 0;
        int narrowest = 0;
        onNextModal([&](QWidget *w) {
            width = w->width();
            // Measured in the box's own font. A title 80 pixels wide gives 80 * 3 / 2 + 200 = 320;
            // wider ones need more than the fixed minimum.
            narrowest = QFontMetrics(w->font()).horizontalAdvance(title) * 3 / 2 + 200;
            w->close();
        });
        showMessage(title, text, QStringLiteral("information"));
        QVERIFY(width >= 320);
        QVERIFY2(width >= narrowest, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(narrowest)));
    }

    void unknownKindShowsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("empty") << QString();
        QTest::newRow("other case") << QStringLiteral("Success");
        QTest::newRow("unknown") << QStringLiteral("warning");
    }
    void unknownKindShowsNothing()
    {
        QFETCH(QString, kind);
        bool shown = false;
        onNextModal([&](QWidget *w) {
            shown = true;
            // Ends a box that should not have appeared, so that the test fails on shown instead of
            // hanging in showMessage.
            w->close();
        }, 300);
        // 0 is neither Yes nor No, so a caller can tell that nothing was asked.
        QCOMPARE(showMessage(QStringLiteral("温馨提示"), QStringLiteral("x"), kind), 0);
        QTest::qWait(400); // let the watcher run out before its captures go
        QVERIFY(!shown);
    }
};

QTEST_MAIN(TestMessage)
#include "tst_message.moc"
