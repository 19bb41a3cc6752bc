/*
 * Draws and navigates a model's rows without any per-row state. The vertical scroll bar's value is
 * the first row shown, every row has the height rowHeight_, and each row's place is computed from
 * those two. updateGeometries() sets that height, the scroll ranges and the header's place.
 * Painting, hit testing, selection and cursor moves all read the same first row and height. Row
 * changes in the model are passed on to screen readers through PassTableAccessible, and the cell
 * that becomes current is announced as focus.
 */
#include "records/PassTableView.h"

#include "records/PassTableAccessible.h"

#include <QAccessible>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

PassTableView::PassTableView(QWidget* parent) : QAbstractItemView(parent), header_(new QHeaderView(Qt::Horizontal, this))
{
    header_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header_->setSectionsClickable(false);
    header_->setHighlightSections(false);
    header_->setStretchLastSection(false);
    // A column width change alters the header's length and so the horizontal scroll range, so the
    // geometry is redone before the repaint.
    connect(header_, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(header_, &QHeaderView::sectionMoved, viewport(), qOverload<>(&QWidget::update));
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    PassTableAccessible::install();
}

void PassTableView::setModel(QAbstractItemModel* model)
{
    QAbstractItemView::setModel(model);
    header_->setModel(model);
    // With no model there are no signals to connect; only the base view and the header are reset.
    if (!model)
        return;
    connect(model, &QAbstractItemModel::modelReset, this, &PassTableView::tellScreenReadersOfNewRows);
    connect(model, &QAbstractItemModel::rowsInserted, this, &PassTableView::tellScreenReadersOfNewRows);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &PassTableView::tellScreenReadersOfNewRows);
}

void PassTableView::tellScreenReadersOfNewRows()
{
    if (!QAccessible::isActive())
        return;
    // A ModelReset event is sent whatever the change, so the accessible table forgets every cell
    // it has handed out.
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}

// The cell that becomes current is where a screen reader reads on, row after row.
void PassTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // Nothing is announced while the view lacks focus, so moving the current row of an unfocused
    // window stays silent.
    if (!QAccessible::isActive() || !current.isValid() || !hasFocus())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface* cells = table ? table->tableInterface() : nullptr;
    if (QAccessibleInterface* cell = cells ? cells->cellAt(current.row(), current.column()) : nullptr) {
        QAccessibleEvent event(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

int PassTableView::rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int PassTableView::firstRow() const
{
    // The vertical scroll bar counts rows, not pixels.
    return verticalScrollBar()->value();
}

int PassTableView::fullRows() const
{
    // For example, a 100-pixel viewport with 18-pixel rows gives 5. A viewport shorter than one
    // row still gives 1, and a zero rowHeight_ before the first layout cannot divide by zero.
    return std::max(1, viewport()->height() / std::max(rowHeight_, 1));
}

QRect PassTableView::rowRect(int row) const
{
    const qint64 y = (qint64(row) - firstRow()) * rowHeight_;
    // Far away rows have no place on screen; their offset would not fit in an int.
    if (y < -rowHeight_ || y > viewport()->height())
        return {};
    // The width is that of all columns or of the viewport, whichever is wider, so the row's
    // background fills the visible width.
    return {0, static_cast<int>(y), std::max(header_->length() - horizontalOffset(), viewport()->width()), rowHeight_};
}

QRect PassTableView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    const QRect row = rowRect(index.row());
    // A null rect marks a row off screen, and its cells get no rect either.
    if (row.isNull())
        return {};
    return {header_->sectionViewportPosition(index.column()), row.y(), header_->sectionSize(index.column()),
            row.height()};
}

void PassTableView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int visible = fullRows();
    int first = firstRow();
    // Each hint picks a new first row, and EnsureVisible moves only as far as needed. With 5 rows
    // visible, first row 10 and row 17, the first row becomes 13, so row 17 is the last whole row.
    switch (hint) {
    case PositionAtTop:
        first = row;
        break;
    case PositionAtBottom:
        first = row - visible + 1;
        break;
    case PositionAtCenter:
        first = row - visible / 2;
        break;
    case EnsureVisible:
        if (row < first)
            first = row;
        else if (qint64(row) >= qint64(first) + visible)
            first = row - visible + 1;
        break;
    }
    // The scroll bar clamps the value to its range, so PositionAtBottom near the top or
    // PositionAtTop near the end settles at 0 or at rows minus visible.
    verticalScrollBar()->setValue(first);
    // Horizontally the column is brought in by pixels with the least scroll that shows its left
    // edge, or else its right edge.
    const int left = header_->sectionPosition(index.column());
    const int right = left + header_->sectionSize(index.column());
    QScrollBar* across = horizontalScrollBar();
    if (left < across->value())
        across->setValue(left);
    else if (right > across->value() + viewport()->width())
        across->setValue(right - viewport()->width());
}

int PassTableView::rowAt(int y) const
{
    if (!model() || y < 0 || rowHeight_ <= 0)
        return -1;
    // For example, first row 1000, row height 20 and y 45 give row 1002. The sum is 64-bit so that
    // a first row near the int limit cannot overflow.
    const qint64 row = firstRow() + qint64(y / rowHeight_);
    return row < rows() ? static_cast<int>(row) : -1;
}

QModelIndex PassTableView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y());
    // logicalIndexAt maps the visual position to the model column, so moved columns hit right.
    const int column = header_->logicalIndexAt(point.x());
    if (row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

void PassTableView::keyboardSearch(const QString& search)
{
    // Keystrokes within the platform's keyboard input interval build one number, and a longer
    // pause starts anew. Typing 1 then 2 quickly goes to pass 12, which is row 11.
    if (!lastTyped_.isValid() || lastTyped_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    lastTyped_.start();
    typed_ += search;
    bool number = false;
    const qint64 pass = typed_.toLongLong(&number);
    // Text that is not a number, or lies outside 1 to rows(), moves nothing. The typed text is
    // still kept, so that later keys extend it.
    if (number && pass >= 1 && pass <= rows()) {
        const QModelIndex row = model()->index(static_cast<int>(pass - 1), 0, rootIndex());
        setCurrentIndex(row);
        scrollTo(row);
    }
}

QModelIndex PassTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = rows();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Held in 64 bits so that page moves past either end clamp below rather than overflow. Without
    // a current index, moves start from row 0.
    qint64 row = current.isValid() ? current.row() : 0;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= fullRows();
        break;
    case MovePageDown:
        row += fullRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    // Rows are selected whole, so left and right keep the current cell.
    case MoveLeft:
    case MoveRight:
        break;
    }
    row = std::clamp<qint64>(row, 0, count - 1);
    return model()->index(static_cast<int>(row), current.isValid() ? current.column() : 0, rootIndex());
}

int PassTableView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int PassTableView::verticalOffset() const
{
    // The pixel offset saturates at INT_MAX for far rows. Placement itself uses firstRow() and
    // rowHeight_, not this value.
    return static_cast<int>(std::min<qint64>(qint64(firstRow()) * rowHeight_, INT_MAX));
}

bool PassTableView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void PassTableView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const QRect area = rect.normalized();
    const int top = rowAt(area.top());
    const int bottom = rowAt(area.bottom());
    // A rect starting below the last row selects nothing. One that ends below it runs to the last
    // row, and the selection always spans every column.
    if (top < 0)
        return;
    const int lastColumn = model()->columnCount(rootIndex()) - 1;
    const QModelIndex last = model()->index(bottom >= 0 ? bottom : rows() - 1, lastColumn, rootIndex());
    selectionModel()->select(QItemSelection(model()->index(top, 0, rootIndex()), last), command);
}

QRegion PassTableView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const qint64 first = firstRow();
    // The range runs to one past the last whole row, which covers a partly shown one. Each
    // selection range is cut to it, so a selection of millions of rows costs one rectangle.
    const qint64 last = first + fullRows();
    for (const QItemSelectionRange& range : selection) {
        const qint64 top = std::max<qint64>(range.top(), first);
        const qint64 bottom = std::min<qint64>(range.bottom(), last);
        if (top <= bottom)
            region += rowRect(static_cast<int>(top)).united(rowRect(static_cast<int>(bottom)));
    }
    return region;
}

void PassTableView::updateGeometries()
{
    const int headerHeight = header_->isHidden() ? 0 : header_->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    header_->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);

    // The height is the font height plus 2, raised to what the delegate asks for row 0's cells.
    // Row 0 stands for every row because all rows share one height.
    rowHeight_ = fontMetrics().height() + 2;
    if (rows() > 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        for (int column = 0; column < model()->columnCount(rootIndex()); ++column)
            rowHeight_ = std::max(rowHeight_,
                                  itemDelegate()->sizeHint(option, model()->index(0, column, rootIndex())).height());
    }

    const int visible = fullRows();
    // The range ends where the last row sits at the bottom: 100 rows with 5 visible give 0 to 95.
    verticalScrollBar()->setRange(0, std::max(0, rows() - visible));
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(visible);
    horizontalScrollBar()->setRange(0, std::max(0, header_->length() - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    horizontalScrollBar()->setSingleStep(20);
    header_->setOffset(horizontalOffset());
    QAbstractItemView::updateGeometries();
}

void PassTableView::scrollContentsBy(int dx, int)
{
    // Vertical scrolling needs only a repaint, since rows are placed from firstRow(). Horizontal
    // scrolling also moves the header.
    if (dx != 0)
        header_->setOffset(horizontalOffset());
    viewport()->update();
}

void PassTableView::paintEvent(QPaintEvent*)
{
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State baseState = option.state;
    const int count = rows();
    const int columns = header_->count();
    const QModelIndex current = currentIndex();
    // Only rows from the first shown down to the viewport's bottom are drawn, the last possibly in
    // part.
    for (qint64 row = firstRow(), y = 0; row < count && y < viewport()->height(); ++row, y += rowHeight_) {
        const bool selected = selectionModel() && selectionModel()->isRowSelected(static_cast<int>(row), rootIndex());
        option.state = baseState | (selected ? QStyle::State_Selected : QStyle::State_None);
        option.rect = rowRect(static_cast<int>(row));
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
        // Columns are walked in visual order and mapped to logical ones, so moved columns draw in
        // header order and hidden ones are skipped.
        for (int visual = 0; visual < columns; ++visual) {
            const int column = header_->logicalIndex(visual);
            if (header_->isSectionHidden(column))
                continue;
            const QModelIndex index = model()->index(static_cast<int>(row), column, rootIndex());
            option.rect = visualRect(index);
            // The state is set afresh for each cell so that the current cell's focus flag does not
            // carry over to the next cell.
            option.state = baseState | (selected ? QStyle::State_Selected : QStyle::State_None);
            if (index == current && hasFocus())
                option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
}
