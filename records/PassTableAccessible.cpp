/*
 * Presents a PassTableView to assistive technology as a table of cells. A factory installed once
 * builds a PassTableAccessible for each such widget, and that object hands out PassTableCell
 * interfaces. Cells are made lazily in cellAt, registered with QAccessible and cached by row ×
 * columns + column. forgetCells deletes them on every model change and on destruction, so no
 * cached id outlives the layout its key was computed from. Selection works by whole rows through
 * the view's selection model.
 */
#include "records/PassTableAccessible.h"

#include "records/PassTableView.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <climits>

namespace {

// One cell of the table, by row and column.
class PassTableCell : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    // A cell keeps only its table and position; each call reads through the table's view, so it
    // follows the model's current data.
    PassTableCell(PassTableAccessible* table, int row, int column) : table_(table), row_(row), column_(column) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isValid() const override
    {
        // False once the view is gone, or once rows or columns have shrunk below this position.
        return table_->view() && row_ < table_->rowCount() && column_ < table_->columnCount();
    }
    // A cell has no QObject of its own; the table's widget stands for them all.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return table_->window(); }
    QAccessibleInterface* parent() const override { return table_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text type) const override
    {
        // Name is the cell's display text and Description its tool tip; other text types are
        // empty.
        if (type != QAccessible::Name && type != QAccessible::Description)
            return {};
        const QModelIndex cell = index();
        if (type == QAccessible::Description)
            return cell.data(Qt::ToolTipRole).toString();
        return cell.data(Qt::DisplayRole).toString();
    }

    QRect rect() const override
    {
        PassTableView* view = table_->view();
        const QRect cell = view->visualRect(index());
        // A cell with no visual rectangle, such as one not laid out, reports an empty rect, which
        // state turns into invisible.
        if (cell.isNull())
            return {};
        // Viewport coordinates become screen coordinates, the space accessibility rectangles use.
        return QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        PassTableView* view = table_->view();
        const QModelIndex current = view->currentIndex();
        // Focused only while the view has keyboard focus and its current index is this very cell.
        state.focused = view->hasFocus() && current.row() == row_ && current.column() == column_;
        state.invisible = rect().isNull();
        return state;
    }

    // Selection is by rows, so a cell counts as selected whenever its row is.
    bool isSelected() const override { return table_->isRowSelected(row_); }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return table_; }

private:
    QModelIndex index() const
    {
        PassTableView* view = table_->view();
        // Under the view's root index; an invalid index when the view has no model.
        return view->model() ? view->model()->index(row_, column_, view->rootIndex()) : QModelIndex();
    }

    PassTableAccessible* table_;
    int row_;
    int column_;
};

QAccessibleInterface* passTableFactory(const QString& className, QObject* object)
{
    // The static_cast rests on the class-name check just made.
    if (className == QLatin1String("PassTableView") && object && object->isWidgetType())
        return new PassTableAccessible(static_cast<PassTableView*>(object));
    return nullptr;
}

} // namespace

PassTableAccessible::PassTableAccessible(PassTableView* view) : QAccessibleWidget(view, QAccessible::Table) {}

PassTableAccessible::~PassTableAccessible()
{
    forgetCells();
}

void PassTableAccessible::install()
{
    // The static's initializer runs once, so the factory is installed once however often install
    // is called.
    static const bool installed = [] {
        QAccessible::installFactory(passTableFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

PassTableView* PassTableAccessible::view() const
{
    return static_cast<PassTableView*>(widget());
}

void* PassTableAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

int PassTableAccessible::rowCount() const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->rowCount(view()->rootIndex()) : 0;
}

int PassTableAccessible::columnCount() const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->columnCount(view()->rootIndex()) : 0;
}

// Children are the cells row by row; a table of more cells than an index can count has its later
// rows reached through cellAt alone.
int PassTableAccessible::childCount() const
{
    // Example: 400 000 000 rows of 6 columns make 2 400 000 000 cells, cut to 2 147 483 647.
    return static_cast<int>(std::min<qint64>(qint64(rowCount()) * columnCount(), INT_MAX));
}

QAccessibleInterface* PassTableAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    // Children run row by row: with 4 columns, index 9 is row 2, column 1.
    return cellAt(index / columns, index % columns);
}

int PassTableAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    // Only cells belonging to this table have an index here.
    if (!child || child->parent() != this || child->role() != QAccessible::Cell)
        return -1;
    // The const_cast is needed because tableCellInterface is not const.
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell)
        return -1;
    const qint64 index = qint64(cell->rowIndex()) * columnCount() + cell->columnIndex();
    // A cell past the last countable index has none and gets -1.
    return index < childCount() ? static_cast<int>(index) : -1;
}

QAccessibleInterface* PassTableAccessible::childAt(int x, int y) const
{
    // The point arrives in screen coordinates and must be mapped into the viewport before indexAt.
    const QPoint point = view()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = view()->indexAt(point);
    return index.isValid() ? cellAt(index.row(), index.column()) : nullptr;
}

QAccessibleInterface* PassTableAccessible::cellAt(int row, int column) const
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return nullptr;
    // The key depends on the current column count, which is one reason the cache is dropped on
    // each model change.
    const qint64 key = qint64(row) * columnCount() + column;
    if (const auto found = cells_.constFind(key); found != cells_.cend())
        return QAccessible::accessibleInterface(found.value());
    auto* cell = new PassTableCell(const_cast<PassTableAccessible*>(this), row, column);
    // QAccessible takes ownership of the registered cell; the id is kept so forgetCells can delete
    // it later.
    cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

int PassTableAccessible::selectedCellCount() const
{
    // Counts whole rows times columns, in line with row-wise selection.
    return static_cast<int>(std::min<qint64>(qint64(selectedRowCount()) * columnCount(), INT_MAX));
}

QList<QAccessibleInterface*> PassTableAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    // Cells come in the order of the selection's ranges, each row's cells left to right.
    for (const int row : selectedRows()) {
        for (int column = 0; column < columnCount(); ++column)
            cells << cellAt(row, column);
    }
    return cells;
}

QString PassTableAccessible::columnDescription(int column) const
{
    const QAbstractItemModel* model = view()->model();
    return model ? model->headerData(column, Qt::Horizontal).toString() : QString();
}

QString PassTableAccessible::rowDescription(int) const
{
    return {};
}

int PassTableAccessible::selectedRowCount() const
{
    const QItemSelectionModel* selection = view()->selectionModel();
    if (!selection)
        return 0;
    qint64 rows = 0;
    for (const QItemSelectionRange& range : selection->selection())
        rows += range.bottom() - range.top() + 1;
    return static_cast<int>(std::min<qint64>(rows, INT_MAX));
}

QList<int> PassTableAccessible::selectedRows() const
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = view()->selectionModel()) {
        for (const QItemSelectionRange& range : selection->selection()) {
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows << row;
        }
    }
    return rows;
}

bool PassTableAccessible::isRowSelected(int row) const
{
    const QItemSelectionModel* selection = view()->selectionModel();
    return selection && selection->isRowSelected(row, view()->rootIndex());
}

bool PassTableAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount() || !view()->selectionModel())
        return false;
    // ClearAndSelect with Rows replaces any selection with the whole of this row.
    view()->selectionModel()->select(view()->model()->index(row, 0, view()->rootIndex()),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

bool PassTableAccessible::unselectRow(int row)
{
    if (row < 0 || row >= rowCount() || !view()->selectionModel())
        return false;
    // Only this row is deselected; others stay selected.
    view()->selectionModel()->select(view()->model()->index(row, 0, view()->rootIndex()),
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void PassTableAccessible::modelChange(QAccessibleTableModelChangeEvent*)
{
    // Any change to the table model may move rows or columns, so every cached cell is dropped.
    forgetCells();
}

void PassTableAccessible::forgetCells()
{
    // Each registered cell is deleted through QAccessible, which owns it.
    for (const QAccessible::Id id : std::as_const(cells_))
        QAccessible::deleteAccessibleInterface(id);
    // Emptied so that the next cellAt builds fresh cells.
    cells_.clear();
}
