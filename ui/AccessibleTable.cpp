/*
 * Gives chosen table widgets an accessibility interface in which a widget set into a cell is a
 * child of that cell, so assistive technology can reach it. exposeCellWidgets marks a table and
 * installs a factory; when Qt asks for the table's interface, the factory answers for a marked
 * table and leaves others to Qt. The table's interface then makes cells and headers on demand,
 * registers them with QAccessible and remembers their ids in two hashes. Cells find their way back
 * to the table through QAccessible, with an unchecked cast that relies on the marking having come
 * first.
 */
#include "ui/AccessibleTable.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPair>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableWidget>
#include <QWindow>

namespace {

// Dynamic property that marks a table: exposeCellWidgets sets it and tableFactory reads it, so
// both must use this one name.
const char *const exposedProperty = "cellWidgetsExposed";

class TableAccessible;

// The interface of a table whose cell widgets are exposed.
TableAccessible *tableOf(QTableWidget *view);

QHeaderView *headerOf(const QTableWidget *view, Qt::Orientation orientation)
{
    return orientation == Qt::Horizontal ? view->horizontalHeader() : view->verticalHeader();
}

// One section of a header: a column's caption or a row's number.
class HeaderAccessible : public QAccessibleInterface
{
public:
    HeaderAccessible(QTableWidget *view, Qt::Orientation orientation, int section)
        : view(view), orientation(orientation), section(section)
    {
    }

    // The view is tested first because the QPointer turns null when the table is deleted. The
    // section is compared with the current count, so a header kept from before rows were removed
    // turns invalid rather than reading past the end.
    bool isValid() const override { return view && section < headerOf(view, orientation)->count(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view ? view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view.data()); }
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return QString();
        // Without a header item of its own, a section of a table widget yields its number counted
        // from 1, so row 0 reads "1".
        return view->model()->headerData(section, orientation).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        QHeaderView *header = headerOf(view, orientation);
        // A viewport position already has the scroll offset taken off, so the rectangle follows
        // scrolling and may lie outside the visible part of the header. With columns 100 wide and
        // the table scrolled right by 150, section 2 starts at 200 - 150 = 50.
        const int start = header->sectionViewportPosition(section);
        const QRect area = orientation == Qt::Horizontal
            ? QRect(start, 0, header->sectionSize(section), header->height())
            : QRect(0, start, header->width(), header->sectionSize(section));
        return QRect(header->viewport()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override
    {
        return orientation == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invalid = !isValid();
        return s;
    }

    Qt::Orientation direction() const { return orientation; }
    int place() const { return section; }

private:
    // Guarded pointer: the interface is registered with QAccessible and may still be questioned
    // when the table is gone.
    QPointer<QTableWidget> view;
    Qt::Orientation orientation;
    int section;
};

// One cell: the text of its item, and its cell widget as the only child. It follows its item when
// rows come and go.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface
{
public:
    CellAccessible(QTableWidget *view, const QModelIndex &index) : view(view), index(index) {}

    // Tells the table whether this cell still belongs at the place it was stored under; the
    // persistent index may have moved with its item since.
    bool isAt(int row, int column) const { return isValid() && index.row() == row && index.column() == column; }

    bool isValid() const override { return view && index.isValid(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view ? view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(view.data()); }
    int childCount() const override { return cellWidget() ? 1 : 0; }
    QAccessibleInterface *child(int i) const override
    {
        QWidget *widget = cellWidget();
        // The widget is looked up at each call, so one set or removed later shows up without the
        // cell being made anew.
        return i == 0 && widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        QWidget *widget = cellWidget();
        // Compared by widget, not by interface pointer: the child is ours if it speaks for the
        // widget now in this cell.
        return widget && child && child->object() == widget ? 0 : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        QAccessibleInterface *inside = child(0);
        return inside && inside->rect().contains(x, y) ? inside : nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return QString();
        if (t == QAccessible::Name) {
            // A text given expressly for accessibility wins; the displayed text stands in when
            // that one is empty.
            const QString name = index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? index.data(Qt::DisplayRole).toString() : name;
        }
        if (t == QAccessible::Description)
            return index.data(Qt::AccessibleDescriptionRole).toString();
        return QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        // visualRect is in viewport coordinates, so it must be mapped through the viewport;
        // mapping through the table itself would shift it by the headers and the frame.
        const QRect area = view->visualRect(index);
        return QRect(view->viewport()->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // A cell scrolled out, or in a hidden row or column, has no overlap with the viewport. One
        // that is partly visible does not count as offscreen.
        if (!view->visualRect(index).intersects(view->viewport()->rect()))
            s.offscreen = true;
        s.selected = isSelected();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // The cast to the second base matters: its address differs from that of the first, and the
        // caller turns the bare pointer straight back into a QAccessibleTableCellInterface.
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }

    bool isSelected() const override { return isValid() && view->selectionModel()->isSelected(index); }
    QList<QAccessibleInterface *> columnHeaderCells() const override { return headerCell(Qt::Horizontal, columnIndex()); }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return headerCell(Qt::Vertical, rowIndex()); }
    int columnIndex() const override { return index.column(); }
    int rowIndex() const override { return index.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return parent(); }

private:
    QWidget *cellWidget() const { return isValid() ? view->indexWidget(index) : nullptr; }
    QList<QAccessibleInterface *> headerCell(Qt::Orientation orientation, int section) const;

    QPointer<QTableWidget> view;
    // Persistent, so the model keeps it up to date: with a row inserted above, a cell at row 2
    // reports row 3, and it turns invalid when its own row is removed.
    QPersistentModelIndex index;
};

// The table, its children laid out as Qt lays out its own: the column headers, then each row as its
// row header and its cells. Cells and headers are made when first asked for; a cell is kept while its
// item sits at its place.
class TableAccessible : public QAccessibleWidget, public QAccessibleTableInterface
{
public:
    explicit TableAccessible(QTableWidget *view) : QAccessibleWidget(view, QAccessible::Table) {}
    // Cells and headers have no QObject whose end would clear them from QAccessible, so the table
    // deletes by id those it registered.
    ~TableAccessible() override
    {
        for (QAccessible::Id id : std::as_const(cells))
            QAccessible::deleteAccessibleInterface(id);
        for (QAccessible::Id id : std::as_const(headers))
            QAccessible::deleteAccessibleInterface(id);
    }

    // The header section, while its header is shown.
    QAccessibleInterface *headerAt(Qt::Orientation orientation, int section) const
    {
        QHeaderView *header = headerOf(view(), orientation);
        // Checked before the hash, so a header made earlier is not handed out while hidden or
        // after its section went. A section of -1, as for a point past the last section, also ends
        // here.
        if (header->isHidden() || section < 0 || section >= header->count())
            return nullptr;
        const QPair<int, int> place(orientation, section);
        // A place not in the hash yields id 0, which is taken as "not made yet".
        if (const QAccessible::Id id = headers.value(place))
            return QAccessible::accessibleInterface(id);
        auto *made = new HeaderAccessible(view(), orientation, section);
        headers.insert(place, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    int childCount() const override { return columnHeaders() + rowCount() * rowWidth(); }
    QAccessibleInterface *child(int i) const override
    {
        if (i < 0 || i >= childCount())
            return nullptr;
        if (i < columnHeaders())
            return headerAt(Qt::Horizontal, i);
        // Undoes the layout by division. With 3 columns and both headers shown, a row takes 4
        // places after the 3 column headers: child 9 gives (9 - 3) / 4 = row 1 and 6 % 4 - 1 =
        // column 1, while child 7 gives row 1 and -1, its row header. The range check above also
        // keeps a table without columns and with a hidden row header from dividing by zero.
        const int row = (i - columnHeaders()) / rowWidth();
        const int inRow = (i - columnHeaders()) % rowWidth() - rowHeader();
        return inRow < 0 ? headerAt(Qt::Vertical, row) : cellAt(row, inRow);
    }
    // The inverse of child() and must change together with it: with 3 columns and both headers,
    // cell (1, 1) gives 3 + 1 * 4 + 1 + 1 = 9, and the header of row 1 gives 3 + 1 * 4 = 7.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || child->parent() != this)
            return -1;
        if (QAccessibleTableCellInterface *cell = const_cast<QAccessibleInterface *>(child)->tableCellInterface())
            return columnHeaders() + cell->rowIndex() * rowWidth() + rowHeader() + cell->columnIndex();
        // The table's own widgets (viewport, headers, scroll bars) name it as their parent too.
        const auto *header = dynamic_cast<const HeaderAccessible *>(child);
        if (!header)
            return -1;
        if (header->direction() == Qt::Horizontal)
            return header->place();
        return columnHeaders() + header->place() * rowWidth();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint point(x, y);
        // Each header has a viewport of its own, so the point is mapped separately for each of
        // them before the cells are tried.
        for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
            QHeaderView *header = headerOf(view(), orientation);
            const QPoint inHeader = header->viewport()->mapFromGlobal(point);
            if (!header->isHidden() && header->viewport()->rect().contains(inHeader))
                return headerAt(orientation, header->logicalIndexAt(inHeader));
        }
        const QModelIndex index = view()->indexAt(view()->viewport()->mapFromGlobal(point));
        return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
    }

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        // The model gives an invalid index for a place outside the table. A place within it is
        // valid even without an item, so empty cells get an interface too.
        const QModelIndex index = view()->model()->index(row, column);
        if (!index.isValid())
            return nullptr;
        const QPair<int, int> place(row, column);
        if (const QAccessible::Id id = cells.value(place)) {
            // The unchecked cast holds because this hash receives ids of CellAccessible objects
            // alone, from the insert below.
            auto *cell = static_cast<CellAccessible *>(QAccessible::accessibleInterface(id));
            if (cell && cell->isAt(row, column))
                return cell;
            // Its item moved or went.
            QAccessible::deleteAccessibleInterface(id);
        }
        auto *cell = new CellAccessible(view(), index);
        // Replaces the id of a cell just deleted above, so the hash does not keep a dead id for
        // this place.
        cells.insert(place, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    int selectedCellCount() const override { return selection()->selectedIndexes().size(); }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> list;
        for (const QModelIndex &index : selection()->selectedIndexes())
            list.append(cellAt(index.row(), index.column()));
        return list;
    }
    QString columnDescription(int column) const override
    {
        return view()->model()->headerData(column, Qt::Horizontal).toString();
    }
    QString rowDescription(int row) const override { return view()->model()->headerData(row, Qt::Vertical).toString(); }
    int selectedColumnCount() const override { return selectedColumns().size(); }
    int selectedRowCount() const override { return selectedRows().size(); }
    int columnCount() const override { return view()->columnCount(); }
    int rowCount() const override { return view()->rowCount(); }
    QList<int> selectedColumns() const override
    {
        QList<int> list;
        // Qt lists here the columns selected over their whole height; a column with just some
        // cells selected is not among them.
        for (const QModelIndex &index : selection()->selectedColumns())
            list.append(index.column());
        return list;
    }
    QList<int> selectedRows() const override
    {
        QList<int> list;
        // Likewise the rows selected over their whole width, one index for each.
        for (const QModelIndex &index : selection()->selectedRows())
            list.append(index.row());
        return list;
    }
    bool isColumnSelected(int column) const override { return selection()->isColumnSelected(column, QModelIndex()); }
    bool isRowSelected(int row) const override { return selection()->isRowSelected(row, QModelIndex()); }
    // Selecting through assistive technology is not offered: the user's own selection rules apply.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Cells check their place when asked for, so a change of rows needs nothing here.
    void modelChange(QAccessibleTableModelChangeEvent *) override {}

private:
    // The constructor accepts nothing but a QTableWidget, which makes this cast valid.
    QTableWidget *view() const { return static_cast<QTableWidget *>(widget()); }
    QItemSelectionModel *selection() const { return view()->selectionModel(); }
    // Hidden column headers take no places, so the first row then starts at child 0. child(),
    // indexOfChild() and childCount() rely on this and the two counts below for the same layout.
    int columnHeaders() const { return view()->horizontalHeader()->isHidden() ? 0 : columnCount(); }
    int rowHeader() const { return view()->verticalHeader()->isHidden() ? 0 : 1; }
    int rowWidth() const { return rowHeader() + columnCount(); }

    // Mutable because the const lookups fill them. They hold ids rather than pointers, so an
    // interface deleted elsewhere is looked up as null instead of being left dangling.
    mutable QHash<QPair<int, int>, QAccessible::Id> cells;
    mutable QHash<QPair<int, int>, QAccessible::Id> headers; // by orientation and section
};

TableAccessible *tableOf(QTableWidget *view)
{
    // Valid only for a table that went through exposeCellWidgets; for others Qt's own interface
    // would come back and the cast would be wrong.
    return static_cast<TableAccessible *>(QAccessible::queryAccessibleInterface(view));
}

// Defined down here because it needs TableAccessible complete. The list is empty when the cell is
// invalid or the header hidden, so it never contains a null entry.
QList<QAccessibleInterface *> CellAccessible::headerCell(Qt::Orientation orientation, int section) const
{
    QAccessibleInterface *header = isValid() ? tableOf(view)->headerAt(orientation, section) : nullptr;
    return header ? QList<QAccessibleInterface *>{header} : QList<QAccessibleInterface *>();
}

QAccessibleInterface *tableFactory(const QString &className, QObject *object)
{
    auto *table = qobject_cast<QTableWidget *>(object);
    // Qt tries the class names of an object from the most derived upwards, so a subclass of
    // QTableWidget is served when its base name comes up. Returning null lets Qt go on to its
    // other factories and its own interfaces.
    if (className != QLatin1String("QTableWidget") || !table || !table->property(exposedProperty).toBool())
        return nullptr;
    return new TableAccessible(table);
}

} // namespace

// Call it for each table whose cell widgets are to be reachable; repeated calls for one table
// change nothing further.
void exposeCellWidgets(QTableWidget *table)
{
    // The static initialiser runs once, so the factory is installed once however many tables are
    // exposed. The comma supplies a value, as installFactory returns none.
    static const bool installed = (QAccessible::installFactory(tableFactory), true);
    Q_UNUSED(installed);
    // Must be set before the query below, which may call the factory, and that reads this
    // property.
    table->setProperty(exposedProperty, true);
    // A change event of the table may have made Qt's own interface already; it would stay for good.
    QAccessibleInterface *made = QAccessible::queryAccessibleInterface(table);
    // If no interface existed, the query has just made ours and nothing is deleted. Otherwise Qt's
    // own one is dropped from its cache, and the next query goes through the factory.
    if (made && !dynamic_cast<TableAccessible *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
