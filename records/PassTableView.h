#pragma once

#include <QAbstractItemView>
#include <QElapsedTimer>

class QHeaderView;

// A report view over a table model of any number of rows, up to the largest int: Qt's tree and
// table views keep an entry per row (and 2147483647 rows do not fit in memory), this one keeps
// nothing per row. Rows share one height and scroll one row at a time; a horizontal header on
// top, the columns in their header order. Screen readers meet it as an accessible table
// (PassTableAccessible).
class PassTableView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit PassTableView(QWidget* parent = nullptr);

    QHeaderView* header() const { return header_; }
    int rowHeight() const { return rowHeight_; }

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Typing a pass number goes to its row; the item view's own search would read every row.
    void keyboardSearch(const QString& search) override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void tellScreenReadersOfNewRows();

    int rows() const;
    int firstRow() const;
    // The row at a height of the viewport, -1 for none.
    int rowAt(int y) const;
    // Rows that fit in the viewport whole, at least one.
    int fullRows() const;
    QRect rowRect(int row) const;

    QHeaderView* header_;
    int rowHeight_ = 0;
    QString typed_;
    QElapsedTimer lastTyped_;
};
