#pragma once
// Plays the user at the modal windows that come up while a script lives: answers every message box
// (recording its text), answers file choosers from a queue, and hands other modal dialogs and popup
// menus to queued actions. Handlers run from a zero timer of their own, so a handler may open further
// modal windows that the script then answers too.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QQueue>
#include <QStringList>
#include <QTimer>
#include <functional>

class ModalScript : public QObject
{
public:
    QStringList messages;                      // message texts, in the order they came up
    QString questionAnswer = QStringLiteral("否"); // button clicked in a question box
    QStringList chooserFolders;                 // the folder each file chooser opened at

    ModalScript()
    {
        connect(&timer, &QTimer::timeout, this, [this]() { poll(); });
        timer.start(10);
    }

    // The next file chooser picks these paths; an empty list cancels it.
    void pick(const QStringList &paths) { picks.enqueue(paths); }
    void pick(const QString &path) { picks.enqueue({path}); }
    // The next modal dialog that is neither a message box nor a file chooser goes to this action.
    void onDialog(const std::function<void(QDialog *)> &action) { dialogs.enqueue(action); }
    void onMenu(const std::function<void(QMenu *)> &action) { menus.enqueue(action); }
    // Looks at every file chooser as it comes up, before it is answered.
    std::function<void(QFileDialog *)> onChooser;

    // The oldest message not yet taken, or an empty text when none came up.
    QString take() { return messages.isEmpty() ? QString() : messages.takeFirst(); }

    bool idle() const { return picks.isEmpty() && dialogs.isEmpty() && menus.isEmpty(); }

private:
    bool handledAlready(QWidget *w)
    {
        for (const QPointer<QWidget> &p : qAsConst(handled)) {
            if (p == w)
                return true;
        }
        handled.append(w);
        return false;
    }

    void later(const std::function<void()> &f) { QTimer::singleShot(0, this, f); }

    void poll()
    {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            if (!handledAlready(menu)) {
                const auto action = menus.isEmpty() ? std::function<void(QMenu *)>([](QMenu *m) { m->close(); })
                                                    : menus.dequeue();
                QPointer<QMenu> m(menu);
                later([m, action]() { if (m) action(m); });
            }
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || handledAlready(modal))
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            messages.append(box->text());
            QPointer<QMessageBox> b(box);
            const QString answer = questionAnswer;
            later([b, answer]() {
                if (!b)
                    return;
                const QList<QAbstractButton *> buttons = b->buttons();
                for (QAbstractButton *button : buttons) {
                    if (button->text() == answer) {
                        button->click();
                        return;
                    }
                }
                buttons.first()->click();
            });
        } else if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
            QPointer<QFileDialog> c(chooser);
            chooserFolders.append(chooser->directory().absolutePath());
            if (onChooser)
                onChooser(chooser);
            const QStringList paths = picks.isEmpty() ? QStringList() : picks.dequeue();
            later([c, paths]() {
                if (!c)
                    return;
                if (paths.isEmpty()) {
                    c->reject();
                    return;
                }
                QStringList quoted;
                for (const QString &p : paths)
                    quoted << QLatin1Char('"') + p + QLatin1Char('"');
                c->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                    ->setText(paths.size() == 1 ? paths.first() : quoted.join(QLatin1Char(' ')));
                QMetaObject::invokeMethod(c, "accept");
            });
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            if (dialogs.isEmpty())
                return;
            QPointer<QDialog> d(dialog);
            const auto action = dialogs.dequeue();
            later([d, action]() { if (d) action(d); });
        }
    }

    QTimer timer;
    QQueue<QStringList> picks;
    QQueue<std::function<void(QDialog *)>> dialogs;
    QQueue<std::function<void(QMenu *)>> menus;
    QList<QPointer<QWidget>> handled;
};
