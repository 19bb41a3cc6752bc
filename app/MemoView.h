#pragma once

#include "app/MemoLines.h"
#include "widgets/TextWidths.h"

#include <QAbstractScrollArea>
#include <QString>

#include <cstdint>

class PassStore;

// The main window's output memo: lines appended at the end, shown, selected (mouse and keyboard),
// copied and read by screen readers as plain text. It paints only the lines in sight, each as tall as
// the next, so that a line costs the same at pass 1,000,000 as at pass 20.
class MemoView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MemoView(QWidget* parent = nullptr);

    // The store whose passes the memo shows; set before the first pass is taken.
    void setPassStore(const PassStore& store) { lines_.setStore(&store); }

    // Appends one whole line and paints it at once, unless it is empty.
    void appendPlainText(const QString& line);
    // The pass just stored at index: its lines, when they end the memo, are made from the store.
    void takePassLines(std::int64_t index) { lines_.takePassLines(index); }
    void clear();

    const MemoLines& lines() const { return lines_; }
    QString toPlainText() const { return text(0, lines_.characterCount()); }
    QString text(std::int64_t start, std::int64_t end) const;

    // The selection runs from the anchor to the cursor, both character offsets.
    std::int64_t cursorPosition() const { return cursor_; }
    std::int64_t anchorPosition() const { return anchor_; }
    void setSelection(std::int64_t anchor, std::int64_t cursor);
    QString selectedText() const;
    void selectAll();
    void copy() const;

    // The rectangle of the character at offset, in the viewport; the offset at a viewport point.
    QRect characterRect(std::int64_t offset) const;
    std::int64_t offsetAt(const QPoint& point) const;
    void ensureVisible(std::int64_t offset);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Place {
        std::int64_t line;
        int column;
    };

    int lineHeight() const;
    int visibleLines() const;
    Place placeOf(std::int64_t offset) const;
    std::int64_t offsetOf(std::int64_t line, int column) const;
    int columnAt(const QString& line, int x) const;
    int xOf(const QString& line, int column) const;
    void moveCursor(std::int64_t offset, bool extend);
    void updateScrollBars();
    void paintLine(std::int64_t line);
    void notifySelectionChanged(std::int64_t oldAnchor, std::int64_t oldCursor);

    MemoLines lines_;
    std::int64_t anchor_ = 0;
    std::int64_t cursor_ = 0;
    int widestLine_ = 0;
    TextWidths lineWidths_; // a run's lines are mostly the same few texts
};
