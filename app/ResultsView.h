#pragma once

#include <QStringListModel>
#include <QTableView>

// The results table's view: rows appended one by one while a run holds the user-interface thread,
// each painted with the memo's next line (which paints the whole window's pending changes); rows as
// tall as each other, and only the rows in sight laid out and
// painted, so that a row costs the same at pass 1,000,000 as at pass 20. It is a table view for what
// it brings (the column header, the selection, the accessible table that screen readers step
// through), without the row header, which would keep a size for every row.
class ResultsView : public QTableView {
    Q_OBJECT
public:
    explicit ResultsView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    int uniformRowHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void updateGeometries() override;
    void verticalScrollbarAction(int action) override;
    void horizontalScrollbarAction(int action) override;
    void verticalScrollbarValueChanged(int value) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void changeEvent(QEvent* event) override;

private:
    int firstRowShown() const;
    int rowsPerPage() const;
    int rowAt(int y) const;
    QRect rowRect(int row) const;

    QStringListModel noRows_; // the row header's model, so that it keeps nothing per row
    mutable int rowHeight_ = 0; // 0: not measured yet
    bool layingOut_ = false;
};
