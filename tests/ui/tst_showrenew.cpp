/*
 * Feeds hand-made PassResult values to QWDialogShowRenew and checks the table it fills, the fixed
 * form and the context menu on the path column. The data rows pair a result with the expected
 * type, action and path texts, which tableRows reads back from the widget. The menu tests send a
 * context menu event to the table's viewport while a repeating timer answers the popup, since the
 * call does not return until the menu is closed. During these tests an OpenedUrls object handles
 * file addresses, so a folder to be opened ends up in its list and not in a file manager.
 */
#include "support/WindowSupport.h"

#include "ui/QWDialogShowRenew.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using Rows = QList<QStringList>; // type, action, path

// Catches the folders the desktop would be asked to open.
class OpenedUrls : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler, through the meta-object. It
    // has to stay a slot named open that takes a QUrl.
    void open(const QUrl &url) { urls.append(url); }
};

// Counts from 0: the prefix /src/new with n = 3 gives /src/new0, /src/new1 and /src/new2.
static QStringList numbered(const QString &prefix, int n)
{
    QStringList paths;
    for (int i = 0; i < n; ++i)
        paths << prefix + QString::number(i);
    return paths;
}

// Reads the first three columns as text. item() returns null for a cell that was never filled, so
// the dialog must set all three items in each row.
static Rows tableRows(QTableWidget *table)
{
    Rows rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 3; ++c)
            row << table->item(r, c)->text();
        rows << row;
    }
    return rows;
}

// Gives one row per path, in the order of paths, all with the same type and action.
static Rows rowsOf(const QStringList &paths, const QString &type, const QString &action)
{
    Rows rows;
    for (const QString &p : paths)
        rows << QStringList{type, action, p};
    return rows;
}

class TestShowRenew : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    void rows_data()
    {
        QTest::addColumn<PassResult>("result");
        QTest::addColumn<Rows>("expected");

        // A differential pass of 150 new and 30 changed files publishes the first 100 new ones.
        const QString src = QStringLiteral("/src/");
        PassResult diff;
        // The count is 150 + 30 = 180, but the lists hold 100 + 30 paths. The 130 expected rows
        // show that the table follows the lists and not the count.
        diff.count = 180;
        diff.newFiles = numbered(src + QStringLiteral("new"), 100);
        diff.changedFiles = numbered(src + QStringLiteral("chg"), 30);
        QTest::newRow("150 new, 30 changed") << diff
            << rowsOf(diff.newFiles, QStringLiteral("文件"), QStringLiteral("新增"))
                   + rowsOf(diff.changedFiles, QStringLiteral("文件"), QStringLiteral("更新"));

        PassResult kinds;
        // One entry in each of the four lists fixes the order of the groups: files before folders,
        // and within both the new ones before the changed ones.
        kinds.count = 4;
        kinds.changedDirs = QStringList{src + QStringLiteral("cd")};
        kinds.newDirs = QStringList{src + QStringLiteral("nd")};
        kinds.changedFiles = QStringList{src + QStringLiteral("cf")};
        kinds.newFiles = QStringList{src + QStringLiteral("nf")};
        QTest::newRow("every kind, in viewer order") << kinds
            << Rows{{QStringLiteral("文件"), QStringLiteral("新增"), src + QStringLiteral("nf")},
                    {QStringLiteral("文件"), QStringLiteral("更新"), src + QStringLiteral("cf")},
                    {QStringLiteral("文件夹"), QStringLiteral("新增"), src + QStringLiteral("nd")},
                    {QStringLiteral("文件夹"), QStringLiteral("更新"), src + QStringLiteral("cd")}};

        // A full summary hides the other lists, whatever they hold.
        PassResult full = kinds;
        full.count = 3;
        // The rows keep the order of this list. Only the first entry has an id and an md5, so a
        // row must come out right from path and type alone; "dir" becomes 文件夹 and "file" becomes
        // 文件.
        full.fullList = {
            {{QStringLiteral("id"), 1}, {QStringLiteral("path"), src + QStringLiteral("a.txt")},
             {QStringLiteral("type"), QStringLiteral("file")}, {QStringLiteral("md5"), QString()}},
            {{QStringLiteral("path"), src + QStringLiteral("sub")}, {QStringLiteral("type"), QStringLiteral("dir")}},
            {{QStringLiteral("path"), src + QStringLiteral("b.txt")}, {QStringLiteral("type"), QStringLiteral("file")}}};
        QTest::newRow("full") << full
            << Rows{{QStringLiteral("文件"), QStringLiteral("全量备份"), src + QStringLiteral("a.txt")},
                    {QStringLiteral("文件夹"), QStringLiteral("全量备份"), src + QStringLiteral("sub")},
                    {QStringLiteral("文件"), QStringLiteral("全量备份"), src + QStringLiteral("b.txt")}};

        // Moves come last, old → new; a folder moved with its contents is one row.
        PassResult moves;
        moves.count = 3;
        moves.newFiles = QStringList{src + QStringLiteral("nf")};
        // The three move lists run in parallel. Index 0 is a folder going from /src/2025 to
        // /src/2025 旅行, index 1 a file going from /src/a.txt to /src/docs/a.txt; both paths of a
        // move share the one path cell.
        moves.movedFrom = QStringList{src + QStringLiteral("2025"), src + QStringLiteral("a.txt")};
        moves.movedTo = QStringList{src + QStringLiteral("2025 旅行"), src + QStringLiteral("docs/a.txt")};
        moves.movedIsDir = {true, false};
        QTest::newRow("moves") << moves
            << Rows{{QStringLiteral("文件"), QStringLiteral("新增"), src + QStringLiteral("nf")},
                    {QStringLiteral("文件夹"), QStringLiteral("移动"), src + QStringLiteral("2025 → ") + src + QStringLiteral("2025 旅行")},
                    {QStringLiteral("文件"), QStringLiteral("移动"), src + QStringLiteral("a.txt → ") + src + QStringLiteral("docs/a.txt")}};

        QTest::newRow("empty") << PassResult() << Rows();
    }

    void rows()
    {
        QFETCH(PassResult, result);
        QFETCH(Rows, expected);
        QWDialogShowRenew dialog;
        dialog.fillRows(result);
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QCOMPARE(tableRows(table), expected);

        QHeaderView *header = table->horizontalHeader();
        QCOMPARE(table->isEnabled(), !expected.isEmpty());
        // An empty result leaves a disabled table whose columns share the width evenly. There are
        // no items to look at then, so the checks further down would meet null pointers.
        if (expected.isEmpty()) {
            for (int c = 0; c < 3; ++c)
                QCOMPARE(header->sectionResizeMode(c), QHeaderView::Stretch);
            return;
        }
        // Together 80 + 80 + 450 = 610 pixels, which fits in the form's width of 671.
        const int widths[] = {80, 80, 450};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(header->sectionResizeMode(c), QHeaderView::Interactive);
            QCOMPARE(header->sectionSize(c), widths[c]);
        }
        QCOMPARE(table->item(0, 0)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(table->item(0, 1)->textAlignment(), int(Qt::AlignCenter));
        QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void form()
    {
        QWDialogShowRenew dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("查看更新文件"));
        // Equal minimum and maximum sizes are what keeps the user from resizing the form.
        QCOMPARE(dialog.minimumSize(), QSize(671, 454));
        QCOMPARE(dialog.maximumSize(), QSize(671, 454));
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                          | Qt::WindowContextHelpButtonHint)));
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("路径（右键打开文件夹）"));

        dialog.show();
        auto *close = dialog.findChild<QPushButton *>(QStringLiteral("pushButton"));
        QCOMPARE(close->text(), QStringLiteral("关闭"));
        close->click();
        QVERIFY(!dialog.isVisible());
        // The close button ends the dialog as a rejection, so a caller cannot take it for a
        // confirmed choice.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Right-clicks a cell (or below the last row) and answers the menu, if one comes, with choose.
    void pathMenu_data()
    {
        QTest::addColumn<int>("row"); // -1: below the last row
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("choose");
        QTest::addColumn<bool>("menuShown");
        QTest::addColumn<QString>("opened"); // relative to the temporary folder; "" = nothing opened

        // The first two data rows expect the same folder by different ways: a file leads to the
        // folder that holds it, a folder row to itself.
        QTest::newRow("file row opens its folder") << 0 << 2 << true << true << QStringLiteral("src/sub");
        QTest::newRow("folder row opens itself") << 1 << 2 << true << true << QStringLiteral("src/sub");
        QTest::newRow("menu dismissed") << 0 << 2 << false << true << QString();
        QTest::newRow("type cell") << 0 << 0 << true << false << QString();
        QTest::newRow("action cell") << 0 << 1 << true << false << QString();
        QTest::newRow("below the last row") << -1 << 2 << true << false << QString();
    }

    void pathMenu()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, choose);
        QFETCH(bool, menuShown);
        QFETCH(QString, opened);

        QTemporaryDir tmp;
        // The file is really written, because a path that is gone leads to a message instead, as
        // pathMenuOnVanishedPath shows.
        const QString file = writeFile(tmp.filePath(QStringLiteral("src/sub/a.txt")), "a");
        PassResult result;
        result.count = 2;
        // New files come before new folders in the table, so row 0 is a.txt and row 1 is src/sub,
        // as the data rows assume.
        result.newFiles = QStringList{file};
        result.newDirs = QStringList{tmp.filePath(QStringLiteral("src/sub"))};

        OpenedUrls catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QWDialogShowRenew dialog;
        dialog.fillRows(result);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));

        QPoint pos;
        if (row >= 0) {
            // visualItemRect answers in viewport coordinates, which is why the event is later sent
            // to the viewport and not to the table.
            pos = table->visualItemRect(table->item(row, column)).center();
        } else {
            const QRect last = table->visualItemRect(table->item(table->rowCount() - 1, column));
            pos = QPoint(last.center().x(), last.bottom() + 10);
            // If the point lay outside the viewport, the row would prove nothing about the empty
            // area under the last row.
            QVERIFY(pos.y() < table->viewport()->height());
        }

        QStringList menuTexts;
        QTimer answer;
        // Polls until a popup is up; a tick that finds none just waits for the next. The timer
        // stops before a key is sent, so that a later tick cannot answer the same menu again.
        connect(&answer, &QTimer::timeout, &answer, [&]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            answer.stop();
            for (QAction *a : menu->actions())
                menuTexts << a->text();
            if (choose) {
                // Return triggers the active entry only, and a menu opened this way need not have
                // one yet.
                menu->setActiveAction(menu->actions().value(0));
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        answer.start(20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(table->viewport(), &event);
        // In the rows where no menu is expected the timer is still ticking here and has to be
        // ended by hand.
        answer.stop();
        // The handler must be taken back before catcher is destroyed at the end of the function,
        // and before a comparison can leave it early.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        QCOMPARE(menuTexts, menuShown ? QStringList{QStringLiteral("打开文件夹")} : QStringList());
        QList<QUrl> expected;
        if (!opened.isEmpty())
            expected << QUrl::fromLocalFile(tmp.filePath(opened));
        // Comparing whole lists also catches a folder opened twice, or one opened after the menu
        // was dismissed.
        QCOMPARE(catcher.urls, expected);
    }

    void pathMenuOnVanishedPath()
    {
        QTemporaryDir tmp;
        PassResult result;
        result.count = 1;
        // gone.txt is never created, though the folder around it exists. The message is still
        // expected, so having a parent to open is not enough.
        result.newFiles = QStringList{tmp.filePath(QStringLiteral("gone.txt"))};
        OpenedUrls catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QWDialogShowRenew dialog;
        dialog.fillRows(result);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableWidget"));
        const QPoint pos = table->visualItemRect(table->item(0, 2)).center();

        QString message;
        QTimer answer;
        connect(&answer, &QTimer::timeout, &answer, [&]() {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            answer.stop();
            // Set up once the menu is there but before Return is pressed, since that key leads
            // straight to the message box.
            answerNextMessage(QStringLiteral("确定"), &message);
            menu->setActiveAction(menu->actions().value(0));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        answer.start(20);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(table->viewport(), &event);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        // Read without waiting: the menu and the message it leads to have both been dealt with by
        // the time sendEvent returns.
        QCOMPARE(message, QStringLiteral("文件夹不存在"));
        QVERIFY(catcher.urls.isEmpty());
    }
};

// Supplies a main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(TestShowRenew)
#include "tst_showrenew.moc"
