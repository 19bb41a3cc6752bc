/*
 * The vertical scroll position counts rows, not pixels: the vertical scroll bar's value is the
 * first row shown, and every row has one height, measured once from the first cell's size hint.
 * Row and cell rectangles, hit tests, selection regions and cursor moves are all worked out from
 * that value and that height, so each touches only the rows in sight. updateGeometries sizes both
 * scroll bars and places the column header by hand in the viewport's top margin. rowsInserted
 * keeps the newest row in view while the bar sits at its maximum, and a font or style change drops
 * the measured height so that it is measured again on next use.
 */
#include "app/ResultsView.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

ResultsView::ResultsView(QWidget* parent) : QTableView(parent)
{
    verticalHeader()->hide();
    // Without the row header, the button in the corner between the two headers has no place.
    setCornerButtonEnabled(false);
    // Any button that is a direct child of the view is hidden too, so the corner button takes no
    // space even though it is only disabled above.
    for (QAbstractButton* corner : findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        corner->hide();
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // One scroll-bar step per row, which matches the range that updateGeometries sets in rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
}

void ResultsView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    // QTableView::setModel points the row header at the table's model; replacing it afterwards
    // with the empty list model leaves the header nothing to keep per row, so this must come after
    // the base call.
    verticalHeader()->setModel(&noRows_);
}

QModelIndex ResultsView::indexAt(const QPoint& point) const
{
    // rowAt gives -1 above the viewport and below the last row, and logicalIndexAt gives -1
    // outside the columns, so points there hit no index.
    const int row = rowAt(point.y());
    const int column = horizontalHeader()->logicalIndexAt(point.x());
    if (!model() || row < 0 || column < 0)
        return {};
    return model()->index(row, column, rootIndex());
}

QRect ResultsView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.parent() != rootIndex())
        return {};
    // The x position comes from the header section, which already includes the horizontal offset.
    const QRect row = rowRect(index.row());
    return {horizontalHeader()->sectionViewportPosition(index.column()), row.top(),
            horizontalHeader()->sectionSize(index.column()), row.height()};
}

// Positions are in rows. With 20 rows per page, row 100 sets the value to 81 for PositionAtBottom,
// so rows 81 to 100 show, and to 90 for PositionAtCenter; the scroll bar clamps values outside its
// range.
void ResultsView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int first = firstRowShown();
    const int page = rowsPerPage();
    switch (hint) {
    case PositionAtTop: verticalScrollBar()->setValue(row); break;
    case PositionAtBottom: verticalScrollBar()->setValue(row - page + 1); break;
    case PositionAtCenter: verticalScrollBar()->setValue(row - page / 2); break;
    // Scrolls only when the row lies outside [first, first + page): above it the row goes to the
    // top, below it the row goes to the bottom.
    case EnsureVisible:
        if (row < first)
            verticalScrollBar()->setValue(row);
        else if (row >= first + page)
            verticalScrollBar()->setValue(row - page + 1);
        break;
    }
}

int ResultsView::uniformRowHeight() const
{
    if (rowHeight_ == 0) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QModelIndex first = model() && model()->rowCount(rootIndex()) > 0 ? model()->index(0, 0, rootIndex())
                                                                                : QModelIndex();
        // With no rows, the font height is returned but not cached, so the first real row is still
        // measured.
        if (!first.isValid())
            return std::max(1, fontMetrics().height());
        // At least 1, because rowsPerPage, rowAt and the painting divide by this height.
        rowHeight_ = std::max(1, itemDelegateForIndex(first)->sizeHint(option, first).height());
    }
    return rowHeight_;
}

void ResultsView::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QHeaderView* header = horizontalHeader();
    const int rows = model()->rowCount(rootIndex());
    // The first row to paint comes from the damaged area's top. With a height of 20 and a top of
    // 45, that is the first shown row plus 2.
    const int first = firstRowShown() + std::max(0, event->rect().top()) / uniformRowHeight();
    // Goes one row past a full page, which covers a partly visible bottom row; it is clamped to
    // the last row.
    const int last = std::min(rows - 1, firstRowShown() + rowsPerPage());
    for (int row = first; row <= last; ++row) {
        const QRect rowArea = rowRect(row);
        if (rowArea.top() > event->rect().bottom())
            break;
        // Sections are taken in visual order, and each is mapped to its logical column, so moved
        // columns paint where the header shows them.
        for (int section = 0; section < header->count(); ++section) {
            const int column = header->logicalIndex(section);
            if (header->isSectionHidden(column))
                continue;
            const QModelIndex index = model()->index(row, column, rootIndex());
            QStyleOptionViewItem cell = option;
            cell.rect = visualRect(index);
            if (selectionModel() && selectionModel()->isSelected(index))
                cell.state |= QStyle::State_Selected;
            itemDelegateForIndex(index)->paint(&painter, cell, index);
        }
        if (hasFocus() && currentIndex().row() == row) {
            // The whole row carries the focus, as its selection does.
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // The width runs from the viewport's left edge to the end of the last section, in
            // viewport coordinates.
            focus.rect = QRect(0, rowArea.top(), header->length() - header->offset(), rowArea.height());
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

// dy arrives in scroll-bar steps, which are rows, so it is multiplied by the row height to get the
// pixels to scroll.
void ResultsView::scrollContentsBy(int dx, int dy)
{
    if (dx != 0)
        horizontalHeader()->setOffset(horizontalScrollBar()->value());
    viewport()->scroll(dx, dy * uniformRowHeight());
}

int ResultsView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int ResultsView::verticalOffset() const
{
    return firstRowShown() * uniformRowHeight();
}

// Without a current index the row is -1, so MoveDown or MoveNext lands on row 0. Moves outside the
// viewport are clamped: with 10 rows and the cursor on row 8, MovePageDown with a 20-row page
// gives 28, which becomes 9.
QModelIndex ResultsView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers /*modifiers*/)
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : -1;
    int column = current.isValid() ? current.column() : 0;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious: --row; break;
    case MoveDown:
    case MoveNext: ++row; break;
    case MovePageUp: row -= rowsPerPage(); break;
    case MovePageDown: row += rowsPerPage(); break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = rows - 1; break;
    case MoveLeft: --column; break;
    case MoveRight: ++column; break;
    }
    row = std::clamp(row, 0, rows - 1);
    column = std::clamp(column, 0, model()->columnCount(rootIndex()) - 1);
    return model()->index(row, column, rootIndex());
}

void ResultsView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (!selectionModel())
        return;
    // Rows above and below those in sight count too; a rectangle that misses every row selects none.
    const auto rowOf = [this](int y) {
        // This is floor division for negative y. With a height of 20, y = -1 gives -1 and y = -21
        // gives -2, so points above the viewport map to rows above it.
        return firstRowShown() + (y < 0 ? (y + 1) / uniformRowHeight() - 1 : y / uniformRowHeight());
    };
    const int top = rowOf(std::min(rect.top(), rect.bottom()));
    const int bottom = rowOf(std::max(rect.top(), rect.bottom()));
    // The command still goes to the selection model with an empty selection, so a clearing command
    // still clears.
    if (bottom < 0 || top >= rows) {
        selectionModel()->select(QItemSelection(), command);
        return;
    }
    // Whole rows are selected, from column 0 to the last column, with top and bottom clamped to
    // existing rows.
    const QItemSelection selection(model()->index(std::max(top, 0), 0, rootIndex()),
                                   model()->index(std::min(bottom, rows - 1), model()->columnCount(rootIndex()) - 1,
                                                  rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion ResultsView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int first = firstRowShown();
    // Only the part of each range in sight gets a region, as wide as the viewport.
    const int last = first + rowsPerPage();
    for (const QItemSelectionRange& range : selection) {
        const int top = std::max(range.top(), first);
        const int bottom = std::min(range.bottom(), last);
        if (top <= bottom)
            region += QRect(0, rowRect(top).top(), viewport()->width(), (bottom - top + 1) * uniformRowHeight());
    }
    return region;
}

bool ResultsView::isIndexHidden(const QModelIndex& index) const
{
    return horizontalHeader()->isSectionHidden(index.column());
}

void ResultsView::updateGeometries()
{
    // Setting the margins lays the scroll area out again, which calls back here; the flag ends
    // that nested call.
    if (layingOut_)
        return;
    layingOut_ = true;
    QHeaderView* header = horizontalHeader();
    const int headerHeight = header->isHidden() ? 0 : std::max(header->minimumHeight(), header->sizeHint().height());
    // Setting the margins lays the scroll area out again, even when they do not change.
    if (viewportMargins().top() != headerHeight)
        setViewportMargins(0, headerHeight, 0, 0);
    // The viewport's geometry already reflects the top margin; the header is placed in the margin
    // just above it.
    const QRect area = viewport()->geometry();
    header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    verticalScrollBar()->setPageStep(rowsPerPage());
    // The range is in rows. With 100 rows and 20 per page the maximum is 80, whose page shows rows
    // 80 to 99.
    verticalScrollBar()->setRange(0, std::max(0, rows - rowsPerPage()));
    horizontalScrollBar()->setPageStep(area.width());
    // The horizontal bar stays in pixels, over the header's full length.
    horizontalScrollBar()->setRange(0, std::max(0, header->length() - area.width()));
    header->setOffset(horizontalScrollBar()->value());
    QAbstractItemView::updateGeometries();
    layingOut_ = false;
}

// This calls QAbstractItemView's handler directly, passing over QTableView's own override.
void ResultsView::verticalScrollbarAction(int action)
{
    QAbstractItemView::verticalScrollbarAction(action);
}

void ResultsView::horizontalScrollbarAction(int action)
{
    QAbstractItemView::horizontalScrollbarAction(action);
}

// Qt's own handler asks the display server where the pointer is, a round trip at every row a run adds,
// to update the hovered cell; that only matters while the pointer is over the table.
void ResultsView::verticalScrollbarValueChanged(int value)
{
    if (underMouse())
        QAbstractItemView::verticalScrollbarValueChanged(value);
}

// Rows added at the end keep the newest one in view, as the memo keeps its newest line, unless the
// user has scrolled up; scrolling back to the bottom follows again.
void ResultsView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    // Read before the insertion, because the insertion and updateGeometries change the maximum.
    const bool following = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    QTableView::rowsInserted(parent, start, end);
    // The range has to include the new rows before the bar can follow them to the bottom.
    updateGeometries();
    if (following)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Only the new rows are repainted; rectangles outside the viewport are clipped away.
    viewport()->update(rowRect(start).united(rowRect(end)));
}

void ResultsView::changeEvent(QEvent* event)
{
    // Zero makes uniformRowHeight measure again with the new font or style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        rowHeight_ = 0;
    QTableView::changeEvent(event);
}

int ResultsView::firstRowShown() const
{
    return verticalScrollBar()->value();
}

int ResultsView::rowsPerPage() const
{
    // Always at least one row, even when the viewport is shorter than a row.
    return std::max(1, viewport()->height() / uniformRowHeight());
}

int ResultsView::rowAt(int y) const
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    if (y < 0)
        return -1;
    // With the first shown row at 100 and a height of 20, y = 45 gives row 102.
    const int row = firstRowShown() + y / uniformRowHeight();
    return row < rows ? row : -1;
}

QRect ResultsView::rowRect(int row) const
{
    // Rows above those in sight get a negative top.
    return {0, (row - firstRowShown()) * uniformRowHeight(), viewport()->width(), uniformRowHeight()};
}
