// The tray icon and menu, and what closing the main window does, with real tasks and running workers.
#include "support/WindowSupport.h"

#include "common/AppConstants.h"
#include "store/Sql.h"
#include "engine/TaskRun.h"
#include "store/Database.h"
#include "ui/MainWindow.h"
#include "ui/QWDialogClose.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Records the title of every modal window that shows up while it lives and closes it.
class ModalWatch : public QObject
{
public:
    QStringList seen;
    // The timer ticks only while an event loop runs, which includes the nested loop of a modal
    // dialog. An unexpected prompt is therefore closed from inside its own loop and leaves its
    // title in the list, so the test fails instead of hanging. A window still up at the next tick
    // is listed again.
    ModalWatch()
    {
        connect(&timer, &QTimer::timeout, this, [this]() {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                seen << modal->windowTitle();
                modal->close();
            }
        });
        timer.start(20);
    }

private:
    QTimer timer;
};

// How a test answers the close prompt. The first two both press the hide button and differ only in
// whether the box is ticked before.
enum class Answer { HideUnticked, HideTicked, CloseButton, TitleBarClose, Escape };
Q_DECLARE_METATYPE(Answer)

// Answers the next close prompt.
static void answerPrompt(Answer answer, QString *title = nullptr)
{
    // Has to be armed before the close that opens the prompt. The title is written when the prompt
    // is handled, so the string pointed to must live until then. Any other modal window is left
    // alone and the title stays as it was, which the callers' comparison then catches.
    onNextModal([answer, title](QWidget *w) {
        auto *prompt = qobject_cast<QWDialogClose *>(w);
        if (!prompt)
            return;
        // Read before the answer, because every answer below is meant to end the prompt.
        if (title)
            *title = prompt->windowTitle();
        switch (answer) {
        case Answer::HideTicked:
            // A click toggles, so this ticks the box only because a new prompt starts unticked,
            // which closePromptForm checks.
            prompt->findChild<QCheckBox *>(QStringLiteral("hideToTrayChk"))->click();
            Q_FALLTHROUGH();
        case Answer::HideUnticked:
            prompt->findChild<QPushButton *>(QStringLiteral("hideBtn"))->click();
            break;
        case Answer::CloseButton:
            prompt->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
            break;
        case Answer::TitleBarClose:
            prompt->close();
            break;
        case Answer::Escape:
            QTest::keyClick(prompt, Qt::Key_Escape);
            break;
        }
    });
}

// Runs action inside the application's event loop; true when the application then ended by itself.
static bool applicationEnds(const std::function<void()> &action)
{
    // Queued with no delay, so the action runs once exec() below has started; a quit before that
    // would have no loop to end.
    QTimer::singleShot(0, qApp, action);
    // Lives only as long as this loop, so it can never end a later one.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, qApp, []() { QCoreApplication::exit(1); });
    giveUp.start(30000);
    // A normal quit gives exit code 0, while the timer gives 1 after 30 seconds. An application
    // that never ends thus returns false rather than blocking the test run.
    return QApplication::exec() == 0;
}

// Closing "to the tray": hidden where a tray exists, minimised where none does.
static bool putAway(const QWidget &window)
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        return window.isHidden();
    // Qt still counts a minimised window as visible, so both are asked: a hidden window fails here
    // although it may still carry the minimised state.
    return window.isVisible() && window.isMinimized();
}

// Looks an entry up by its exact text, so the labels used in the tests have to match the menu's.
// Gives nullptr when no entry has that text.
static QAction *trayAction(MainWindow &window, const QString &text)
{
    for (QAction *a : window.tray()->contextMenu()->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// A null value removes the preference row; any other value is written into the existing row, since
// an SQL update adds none. Called before the MainWindow is built, so the window starts with the
// preference in place.
static void setHideToTray(const QVariant &value)
{
    if (value.isNull())
        QVERIFY(execSql(QStringLiteral("delete from glo where name = 'hideToTray'"), QStringLiteral("main")));
    else
        QVERIFY(execSql(QStringLiteral("update glo set intVal = ? where name = 'hideToTray'"), QStringLiteral("main"),
                        {value}));
}

// Reads the database and not the window, so promptHides checks what was really stored.
static int hideToTray()
{
    return queryOne(QStringLiteral("select * from glo where name = 'hideToTray'"), QStringLiteral("main"))
        .value(QStringLiteral("intVal"))
        .toInt();
}

class TestTray : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, unlike the application folder that init() renews. Tests
    // that use the same task name, such as "one", therefore share a tree, and a copy folder may
    // already hold files from an earlier test.
    QTemporaryDir folders;

    // Adds a task over a small source tree and starts its automatic backup; returns its worker.
    QPointer<TaskRun> startAutoTask(MainWindow &window, const QString &name)
    {
        const QString source = folders.filePath(name + QStringLiteral("/src"));
        writeFile(source + QStringLiteral("/a.txt"), "alpha");
        writeFile(source + QStringLiteral("/sub/b.txt"), "beta");
        QDir().mkpath(folders.filePath(name + QStringLiteral("/copy")));
        TaskRecord record;
        record.targetPath = source;
        record.savePath = folders.filePath(name + QStringLiteral("/copy"));
        window.storeNewTask(record);
        // Takes the first entry of the list for the task just stored. This matters where a test
        // adds two tasks: with the older one in front, its id would be started again.
        const int id = window.taskList().first().id;
        window.runner().startAutoBackup(id);
        // The worker is handed out as a QPointer, which turns null once the worker is deleted.
        // That is how the tests see a release without owning the worker.
        for (const auto &entry : window.runner().workerList()) {
            if (entry.first == id)
                return entry.second;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(folders.isValid());
    }

    // Runs before each test and each data row, so a preference or task stored by one row does not
    // reach the next. The database has to be open before setHideToTray() can write to it.
    void init()
    {
        freshAppFolder();
        QVERIFY(openDatabase(QStringLiteral("main")).isOpen());
    }

    void trayIconAndMenu_data()
    {
        QTest::addColumn<bool>("devTree");
        QTest::addColumn<QString>("icon");
        QTest::newRow("installed") << false << AppConstants(QStringLiteral("headIcon"));
        QTest::newRow("development tree") << true << QStringLiteral(":/icons/images/test.png");
    }

    void trayIconAndMenu()
    {
        QFETCH(bool, devTree);
        QFETCH(QString, icon);
        const QString marker = QDir::current().filePath(devTreeMarker());
        if (devTree)
            writeFile(marker, "int main() {}");
        // The marker file has to exist while the window is constructed. It is removed right after,
        // before any check can return early, so it cannot leak into the next row.
        MainWindow window;
        QFile::remove(marker);

        QSystemTrayIcon *tray = window.tray();
        QVERIFY(tray);
        QVERIFY(tray->isVisible());
        // Without running tasks the tool tip names the application.
        QCOMPARE(tray->toolTip(), AppConstants(QStringLiteral("appName")));
        // QIcon has no comparison, so both icons are drawn at the same size and turned into one
        // pixel format, as images of different formats do not compare equal.
        const auto image = [](const QIcon &i) {
            return i.pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        };
        const QImage expected = image(QIcon(icon));
        QVERIFY2(!expected.isNull(), qPrintable(icon));
        // If the two icons looked the same, the comparison below could not tell an installed
        // application from a development tree.
        QVERIFY(image(QIcon(AppConstants(QStringLiteral("headIcon"))))
                != image(QIcon(QStringLiteral(":/icons/images/test.png"))));
        QCOMPARE(image(tray->icon()), expected);

        QStringList texts;
        for (QAction *a : tray->contextMenu()->actions())
            texts << a->text();
        QCOMPARE(texts, (QStringList{QStringLiteral("显示"), QStringLiteral("暂停备份"), QStringLiteral("退出")}));
    }

    void activation_data()
    {
        QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
        QTest::addColumn<bool>("shows");
        QTest::newRow("single click") << QSystemTrayIcon::Trigger << false;
        QTest::newRow("context") << QSystemTrayIcon::Context << false;
        QTest::newRow("unknown") << QSystemTrayIcon::Unknown << false;
        QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << true;
        QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << true;
    }

    void activation()
    {
        QFETCH(QSystemTrayIcon::ActivationReason, reason);
        QFETCH(bool, shows);
        MainWindow window;
        // Emits the tray's signal directly, so no real tray click is needed. The window has never
        // been shown here, so it is visible afterwards only if the reason brought it up.
        emit window.tray()->activated(reason);
        QCOMPARE(window.isVisible(), shows);
    }

    // "显示" and a double click bring back a hidden window and a minimised one alike.
    void showFromMenu_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("byMenu");
        QTest::newRow("hidden, 显示") << false << true;
        QTest::newRow("minimised, 显示") << true << true;
        QTest::newRow("minimised, double click") << true << false;
    }
    void showFromMenu()
    {
        QFETCH(bool, minimised);
        QFETCH(bool, byMenu);
        MainWindow window;
        if (minimised) {
            window.showMinimized();
            // The window system may apply the minimised state later, so the test waits for it;
            // otherwise it could restore a window that was not yet minimised.
            QTRY_VERIFY(window.isMinimized());
        }
        if (byMenu)
            trayAction(window, QStringLiteral("显示"))->trigger();
        else
            emit window.tray()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window.isVisible());
        QTRY_VERIFY(!window.isMinimized());
    }

    void preferenceHidesWithoutPrompt()
    {
        setHideToTray(1);
        MainWindow window;
        window.show();
        QPointer<TaskRun> worker = startAutoTask(window, QStringLiteral("pref"));
        QVERIFY(worker);
        ModalWatch watch;
        // close() returns false when the window refuses the close event: it goes out of sight but
        // is not closed, and its worker keeps running.
        QVERIFY(!window.close());
        QVERIFY(putAway(window));
        QVERIFY(watch.seen.isEmpty());
        QVERIFY(worker && worker->isRunning());
        QCOMPARE(window.runner().workerList().size(), 1);

        trayAction(window, QStringLiteral("显示"))->trigger();
        QVERIFY(window.isVisible());
        QVERIFY(worker && worker->isRunning());
    }

    void promptHides_data()
    {
        QTest::addColumn<Answer>("answer");
        // The hideToTray value expected in the database after the answer.
        QTest::addColumn<int>("stored");
        QTest::newRow("box unticked") << Answer::HideUnticked << 0;
        QTest::newRow("box ticked") << Answer::HideTicked << 1;
    }

    void promptHides()
    {
        QFETCH(Answer, answer);
        QFETCH(int, stored);
        setHideToTray(0);
        MainWindow window;
        window.show();
        QPointer<TaskRun> worker = startAutoTask(window, QStringLiteral("hide"));
        QString title;
        answerPrompt(answer, &title);
        QVERIFY(!window.close());
        QCOMPARE(title, QStringLiteral("关闭软件"));
        QVERIFY(putAway(window));
        QVERIFY(worker && worker->isRunning());
        QCOMPARE(hideToTray(), stored);

        // The next close asks again only while the preference is off.
        window.show();
        // Cleared so that the title from the first prompt cannot pass for a second one.
        title.clear();
        if (stored == 0) {
            answerPrompt(Answer::HideUnticked, &title);
            QVERIFY(!window.close());
            QCOMPARE(title, QStringLiteral("关闭软件"));
        } else {
            ModalWatch watch;
            QVERIFY(!window.close());
            QVERIFY(watch.seen.isEmpty());
        }
        QVERIFY(putAway(window));
        QVERIFY(worker && worker->isRunning());
    }

    void promptQuits_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QVariant>("preference");
        QTest::newRow("直接关闭") << Answer::CloseButton << QVariant(0);
        QTest::newRow("title-bar close") << Answer::TitleBarClose << QVariant(0);
        QTest::newRow("Escape") << Answer::Escape << QVariant(0);
        // The null preference makes setHideToTray() delete the row; the prompt must then still
        // appear, as with a stored 0.
        QTest::newRow("no preference row") << Answer::CloseButton << QVariant();
    }

    void promptQuits()
    {
        QFETCH(Answer, answer);
        QFETCH(QVariant, preference);
        setHideToTray(preference);
        MainWindow window;
        window.show();
        QPointer<TaskRun> first = startAutoTask(window, QStringLiteral("one"));
        QPointer<TaskRun> second = startAutoTask(window, QStringLiteral("two"));
        QVERIFY(first && second);
        QString title;
        answerPrompt(answer, &title);
        bool closed = false;
        QVERIFY(applicationEnds([&]() { closed = window.close(); }));
        QCOMPARE(title, QStringLiteral("关闭软件"));
        QVERIFY(closed);
        // Checked while the window still exists, so the workers were released by the quit itself
        // and not by the window's destructor.
        QVERIFY(!first && !second);
        QVERIFY(window.runner().workerList().isEmpty());
    }

    void trayQuit_data()
    {
        QTest::addColumn<bool>("windowShown");
        QTest::newRow("window hidden") << false;
        QTest::newRow("window shown") << true;
    }

    void trayQuit()
    {
        QFETCH(bool, windowShown);
        // With 0 stored, closing the window would ask. The quit entry must end the application
        // without that prompt, which the watch below confirms.
        setHideToTray(0);
        MainWindow window;
        window.show();
        QPointer<TaskRun> first = startAutoTask(window, QStringLiteral("one"));
        QPointer<TaskRun> second = startAutoTask(window, QStringLiteral("two"));
        QVERIFY(first && second);
        // Hiding this way sends no close event, so the close handling stays out of the test.
        window.setVisible(windowShown);
        ModalWatch watch;
        QVERIFY(applicationEnds([&]() { trayAction(window, QStringLiteral("退出"))->trigger(); }));
        QVERIFY(watch.seen.isEmpty());
        QVERIFY(!first && !second);
        QVERIFY(window.runner().workerList().isEmpty());
    }

    // "退出" chosen in the tray while the close prompt is still open.
    void trayQuitDuringPrompt()
    {
        setHideToTray(0);
        MainWindow window;
        window.show();
        QPointer<TaskRun> worker = startAutoTask(window, QStringLiteral("one"));
        // Triggers the quit from within the prompt's nested loop and gives the prompt no answer.
        // For the application to end, the prompt's loop and the outer one must both finish.
        onNextModal([&window](QWidget *) { trayAction(window, QStringLiteral("退出"))->trigger(); });
        QVERIFY(applicationEnds([&]() { window.close(); }));
        QVERIFY(!worker);
        QVERIFY(!window.isVisible());
    }

    void closePromptForm()
    {
        QWDialogClose prompt;
        QCOMPARE(prompt.windowTitle(), QStringLiteral("关闭软件"));
        // Equal minimum and maximum sizes mean that the user cannot resize the prompt.
        QCOMPARE(prompt.minimumSize(), QSize(400, 274));
        QCOMPARE(prompt.maximumSize(), QSize(400, 274));
        QVERIFY(!(prompt.windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)));
        auto *box = prompt.findChild<QCheckBox *>(QStringLiteral("hideToTrayChk"));
        QVERIFY(!box->isChecked());
        QVERIFY(!prompt.alwaysHideToTray());
        // Clicked twice to show that alwaysHideToTray() follows the box both ways, even on a
        // prompt that was never shown.
        box->click();
        QVERIFY(prompt.alwaysHideToTray());
        box->click();
        QVERIFY(!prompt.alwaysHideToTray());
    }
};

// Creates a full QApplication, which the widgets and the tray icon need.
QTEST_MAIN(TestTray)
#include "tst_tray.moc"
