// The keyboard's way to a row's actions: one menu with every control of the row.
#pragma once
#include <QList>
#include <QObject>

class QMenu;
class QTableWidget;

// The dynamic property of a row's control that says what it does (its text when it is not set); the
// control's accessible name and its entry in the row menu start with it.
inline constexpr const char *rowActionProperty = "taskAction";

// Adds an entry to menu for every control in the cells of row, in column order, as each stands now:
// enabled or not, checked or not. Choosing an entry clicks its control, if that control still exists.
void addRowControls(QMenu &menu, QTableWidget *table, int row);

// Watches a table for the keys that open a row's menu (the Menu key, Shift+F10, Enter and Return) and
// asks for the current row's menu instead.
class RowMenuKeys : public QObject
{
    Q_OBJECT

public:
    explicit RowMenuKeys(QTableWidget *table);

signals:
    void menuRequested(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTableWidget *table;
};
