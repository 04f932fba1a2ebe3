/*
 * Answers modal windows for the tests and checks a window's controls through Qt's accessibility
 * interfaces. onNextModal polls for a modal widget from a timer, and answerNextMessage builds on
 * it to press a button by its text. accessibilityFaults first collects the objects that the
 * accessible tree reaches, then goes through the window's child widgets and compares the two. The
 * modal helpers must be armed before the call that opens the window, since that call usually
 * blocks until the window closes.
 */
#include "support/WindowSupport.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QSet>
#include <QTimer>

void onNextModal(const std::function<void(QWidget *)> &action, int timeoutMs)
{
    auto *timer = new QTimer;
    auto deadline = QDeadlineTimer(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action, deadline]() {
        QWidget *modal = QApplication::activeModalWidget();
        // Past the deadline the tick falls through with modal null: the timer ends and action is
        // not called, so a caller must notice by itself that nothing came up.
        if (!modal && !deadline.hasExpired())
            return;
        // Stopped before action runs, since action may spin an event loop of its own, in which a
        // live timer would tick again and call it twice.
        timer->stop();
        timer->deleteLater();
        if (modal)
            action(modal);
    });
    timer->start(20);
}

void answerNextMessage(const QString &buttonText, QString *seen)
{
    onNextModal([buttonText, seen](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        if (seen)
            *seen = box->text();
        for (QAbstractButton *b : box->buttons()) {
            if (b->text() == buttonText) {
                b->click();
                return;
            }
        }
    });
}

static void reachAccessible(QAccessibleInterface *node, QSet<QObject *> &reached, int depth)
{
    // The depth limit ends the walk even if the accessible tree should lead back into itself.
    if (!node || depth > 64)
        return;
    if (node->object())
        reached.insert(node->object());
    for (int i = 0; i < node->childCount(); ++i)
        reachAccessible(node->child(i), reached, depth + 1);
}

// A widget set into a cell has the view's viewport as its parent, not the view, so it passes the
// first test and still counts as a control.
static bool isControl(QWidget *w)
{
    // An item view's own parts (its corner button, its headers) belong to the view.
    if (qobject_cast<QAbstractItemView *>(w->parentWidget()))
        return false;
    // The edit field inside a spin box or combo box is part of that control, which is checked in
    // its own right.
    if (qobject_cast<QLineEdit *>(w))
        return !qobject_cast<QAbstractSpinBox *>(w->parentWidget()) && !qobject_cast<QComboBox *>(w->parentWidget());
    if (auto *group = qobject_cast<QGroupBox *>(w))
        return group->isCheckable();
    return qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w)
        || qobject_cast<QAbstractItemView *>(w);
}

static bool insideCell(QWidget *w)
{
    // Climbs from w until some ancestor is the viewport of an item view, so a control nested in a
    // cell's container widget is found too.
    for (QWidget *p = w->parentWidget(); p && p->parentWidget(); p = p->parentWidget()) {
        auto *view = qobject_cast<QAbstractItemView *>(p->parentWidget());
        if (view && p == view->viewport())
            return true;
    }
    return false;
}

// Every word the control shows is in its name, in the order shown: a screen reader then tells what the
// screen does.
static bool saysWhatItShows(const QString &name, const QString &shown)
{
    qsizetype from = 0;
    for (const QString &word : shown.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Searching on from the last match keeps the order: for "208 查看" in "208 项更新，查看：照片", "208"
        // matches at 0 and "查看" at 8. A match may lie within a longer word.
        from = name.indexOf(word, from);
        if (from < 0)
            return false;
        from += word.size();
    }
    return true;
}

QStringList accessibilityFaults(QWidget *window, int *checked)
{
    QSet<QObject *> reached;
    reachAccessible(QAccessible::queryAccessibleInterface(window), reached, 0);
    QStringList faults;
    QHash<QString, QString> owners;
    int count = 0;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        // isVisibleTo asks whether w would show once window does, so pages and fields hidden on
        // purpose are left out.
        if (!isControl(w) || !w->isVisibleTo(window))
            continue;
        ++count;
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(w);
        const QString name = node ? node->text(QAccessible::Name).trimmed() : QString();
        const QString label = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
            + (w->objectName().isEmpty() ? QStringLiteral("(no object name)") : w->objectName());
        if (name.isEmpty()) {
            faults << label + QStringLiteral(": no accessible name");
            continue;
        }
        // Cell controls leave the loop here, before the reach and duplicate tests, and do not
        // enter owners.
        if (insideCell(w)) {
            if (auto *button = qobject_cast<QAbstractButton *>(w); button && !saysWhatItShows(name, button->text()))
                faults << label + QStringLiteral(" \"") + name + QStringLiteral("\": does not say what it shows, \"")
                              + button->text() + QLatin1Char('"');
            continue;
        }
        if (!reached.contains(w))
            faults << label + QStringLiteral(" \"") + name + QStringLiteral("\": not reached from the window");
        // owners keeps the latest holder of a name: of three controls sharing one, the third is
        // reported against the second.
        if (owners.contains(name))
            faults << label + QStringLiteral(": the name \"") + name + QStringLiteral("\" of ") + owners.value(name);
        owners.insert(name, label);
    }
    if (checked)
        *checked = count;
    return faults;
}
