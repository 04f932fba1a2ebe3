#pragma once
#include <QStyledItemDelegate>

// How two cells of a task's row paint what their text alone cannot say.

namespace rowrole {
// Of the 上次备份时间 item: the int of the last pass's Outcome; no value while none is known.
constexpr int outcome = Qt::UserRole + 1;
// Of the 状态 item: how far the running pass's phase is, 0 to 1; no value when not known.
constexpr int fraction = Qt::UserRole + 2;
} // namespace rowrole

// The 上次备份时间 cell: the time on the first line, the outcome of the last pass on the second in
// its text and colour (underlined: it opens the history). A click on the outcome line is reported.
class LastTimeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

signals:
    void outcomeClicked(int row);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};

// The 状态 cell: its text, and while a pass runs a thin bar under it.
class StateDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
