/*
 * Copies the buttons of one table row into a menu and watches the table for the keys that ask for
 * it. RowMenuKeys only emits menuRequested with the current row; building and showing the menu is
 * left to the listener. An entry shows its button's state at building time, but choosing it clicks
 * the button itself, so the button's own slots do the work.
 */
#include "ui/RowMenu.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QTableWidget>

void addRowControls(QMenu &menu, QTableWidget *table, int row)
{
    for (int column = 0; column < table->columnCount(); ++column) {
        QWidget *cell = table->cellWidget(row, column);
        if (!cell)
            continue;
        // The search covers all levels below the cell widget but not that widget itself, so a
        // button set directly as the cell gets no entry.
        const QList<QAbstractButton *> controls = cell->findChildren<QAbstractButton *>();
        if (controls.isEmpty())
            continue;
        if (!menu.isEmpty())
            menu.addSeparator();
        for (QAbstractButton *control : controls) {
            const QVariant action = control->property(rowActionProperty);
            QAction *entry = menu.addAction(action.isValid() ? action.toString() : control->text());
            entry->setEnabled(control->isEnabled());
            // A radio button shows which one is chosen; choosing it again changes nothing.
            if (qobject_cast<QRadioButton *>(control)) {
                entry->setCheckable(true);
                entry->setChecked(control->isChecked());
            }
            // The row may be rebuilt while the menu is open: a control gone by then takes its entry's
            // connection with it.
            QObject::connect(entry, &QAction::triggered, control, [control]() {
                // Asked again when the entry is chosen, as the button may have been disabled since
                // the menu was built.
                if (control->isEnabled())
                    control->click();
            });
        }
    }
}

RowMenuKeys::RowMenuKeys(QTableWidget *table) : QObject(table), table(table)
{
    table->installEventFilter(this);
}

bool RowMenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    bool wanted = false;
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        wanted = key->key() == Qt::Key_Menu || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
                 || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    } else if (event->type() == QEvent::ContextMenu) {
        // A context menu asked for with the mouse is not taken here and goes on to the table.
        wanted = static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard;
    }
    if (!wanted || table->currentRow() < 0)
        return QObject::eventFilter(watched, event);
    emit menuRequested(table->currentRow());
    return true;
}
