/*
 * MemoView shows, selects and copies the text held in MemoLines, and every position in it is a
 * character offset into the lines joined by '\n'. placeOf and offsetOf convert between offsets and
 * (line, column) places. The vertical scroll bar counts lines, not pixels, and each row is one
 * lineHeight tall, so painting covers only the rows the update rectangle reaches. Keyboard and
 * mouse input both go through moveCursor, then setSelection, then ensureVisible, and setSelection
 * reports each change to screen readers through notifySelectionChanged. appendPlainText grows the
 * text, keeps the view at the bottom when it already was there, and repaints only the new row.
 */
#include "app/MemoView.h"

#include "app/MemoAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// Between the lines and the memo's edges, as in Qt's own text boxes.
constexpr int Margin = 4;

// The cursor moves the keyboard can ask for; keyPressEvent turns each into a target offset from
// the cursor's current place.
enum class Step { NextCharacter, PreviousCharacter, NextLine, PreviousLine, StartOfLine, EndOfLine, NextPage,
                  PreviousPage, StartOfText, EndOfText };

struct KeyStep {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Step step;
};

// Each row pairs the platform's move sequence with its select sequence for the same step; matching
// the select one extends the selection from the anchor instead of collapsing it.
constexpr KeyStep KeySteps[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Step::NextCharacter},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Step::PreviousCharacter},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Step::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Step::PreviousLine},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Step::StartOfLine},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Step::EndOfLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Step::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Step::PreviousPage},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Step::StartOfText},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Step::EndOfText},
};

// Used to widen a double-click into a word: "host_1.lan" clicked inside "host_1" selects "host_1",
// stopping at the '.'.
bool isWordCharacter(QChar character)
{
    return character.isLetterOrNumber() || character == QLatin1Char('_');
}

} // namespace

MemoView::MemoView(QWidget* parent) : QAbstractScrollArea(parent)
{
    // The static makes the factory install happen once per process however many memos are built;
    // the comma expression only turns the call into a value that can initialise it.
    static const bool accessible = (QAccessible::installFactory(MemoAccessible::create), true);
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Gives an empty memo its scroll ranges before it is first shown.
    updateScrollBars();
}

void MemoView::appendPlainText(const QString& line)
{
    // Taken before appending, since the new line raises the maximum: a view that was at the bottom
    // keeps following new lines, and one scrolled up stays where the user left it.
    const bool following = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    // The old count excludes the last line's '\n', so the inserted text starts with '\n' when a
    // line already exists. With lines "a" and "bc" (count 4, "a\nbc"), appending "d" reports "\nd"
    // inserted at 4.
    const std::int64_t insertedAt = lines_.characterCount();
    lines_.appendLine(line);
    // The widest width only grows; it sets the horizontal scroll range.
    widestLine_ = std::max(widestLine_, lineWidths_.width(font(), line));
    updateScrollBars();
    if (following)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Painted after the scroll value is settled, so the row is worked out against the new top
    // line.
    paintLine(lines_.lineCount() - 1);
    if (QAccessible::isActive()) {
        // Accessibility events take int offsets, so offsets past INT_MAX are capped there.
        QAccessibleTextInsertEvent inserted(this, int(std::min<std::int64_t>(insertedAt, INT_MAX)),
                                            lines_.lineCount() > 1 ? QLatin1Char('\n') + line : line);
        QAccessible::updateAccessibility(&inserted);
    }
}

void MemoView::clear()
{
    // Sent before the lines are cleared, while toPlainText still returns the text being removed.
    if (QAccessible::isActive() && lines_.lineCount() > 0) {
        QAccessibleTextRemoveEvent removed(this, 0, toPlainText());
        QAccessible::updateAccessibility(&removed);
    }
    lines_.clear();
    // The cursor and anchor go back to 0 directly; no selection event is sent for this reset.
    anchor_ = cursor_ = 0;
    widestLine_ = 0;
    updateScrollBars();
    viewport()->update();
}

// Clamps the range, then walks from the line holding start, adding each line with its '\n' (none
// after the last line) and cutting the first and last pieces. With lines "ab" and "cd", text(1, 4)
// takes "b\n" from "ab\n", then "c" from "cd", giving "b\nc".
QString MemoView::text(std::int64_t start, std::int64_t end) const
{
    start = std::clamp<std::int64_t>(start, 0, lines_.characterCount());
    end = std::clamp<std::int64_t>(end, start, lines_.characterCount());
    QString text;
    std::int64_t line = lines_.lineAt(start);
    std::int64_t lineStart = lines_.lineStart(line);
    // Stops once a line begins at or past end; an empty range adds at most an empty piece.
    for (; lineStart < end; ++line) {
        QString piece = lines_.line(line);
        if (line + 1 < lines_.lineCount())
            piece += QLatin1Char('\n');
        const std::int64_t from = std::max<std::int64_t>(start - lineStart, 0);
        const std::int64_t to = std::min<std::int64_t>(end - lineStart, piece.size());
        text += QStringView(piece).mid(from, to - from);
        lineStart += piece.size();
    }
    return text;
}

// Each end is clamped on its own, so the anchor may lie after the cursor. The whole viewport
// repaints because the old and new selections can span any rows.
void MemoView::setSelection(std::int64_t anchor, std::int64_t cursor)
{
    const std::int64_t oldAnchor = anchor_;
    const std::int64_t oldCursor = cursor_;
    anchor_ = std::clamp<std::int64_t>(anchor, 0, lines_.characterCount());
    cursor_ = std::clamp<std::int64_t>(cursor, 0, lines_.characterCount());
    viewport()->update();
    notifySelectionChanged(oldAnchor, oldCursor);
}

QString MemoView::selectedText() const
{
    // The selection ends are ordered here, since the anchor can be the later one.
    return text(std::min(anchor_, cursor_), std::max(anchor_, cursor_));
}

void MemoView::selectAll()
{
    setSelection(0, lines_.characterCount());
}

void MemoView::copy() const
{
    // With nothing selected the clipboard keeps what it had.
    if (anchor_ != cursor_)
        QGuiApplication::clipboard()->setText(selectedText());
}

// At a line's end the rectangle is one space wide, matching the blank that paintEvent draws for a
// selected line end. Both coordinates follow the scroll values; the vertical one counts whole
// lines.
QRect MemoView::characterRect(std::int64_t offset) const
{
    const Place place = placeOf(offset);
    const QString line = lines_.line(place.line);
    const int left = xOf(line, place.column);
    const int right = place.column < line.size() ? xOf(line, place.column + 1)
                                                 : left + fontMetrics().horizontalAdvance(QLatin1Char(' '));
    const int top = Margin + int(place.line - verticalScrollBar()->value()) * lineHeight();
    return {Margin - horizontalScrollBar()->value() + left, top, right - left, lineHeight()};
}

std::int64_t MemoView::offsetAt(const QPoint& point) const
{
    // An empty memo has no line to clamp to.
    if (lines_.lineCount() == 0)
        return 0;
    // A point above the top margin maps to the row above the first visible line, so dragging into
    // the margin reaches upward. Integer division alone would round such points to row 0.
    const int row = point.y() < Margin ? -1 : (point.y() - Margin) / lineHeight();
    const std::int64_t line = std::clamp<std::int64_t>(verticalScrollBar()->value() + row, 0, lines_.lineCount() - 1);
    // Adding the horizontal scroll value turns the viewport x into an x within the line.
    return offsetOf(line, columnAt(lines_.line(line), point.x() - Margin + horizontalScrollBar()->value()));
}

void MemoView::ensureVisible(std::int64_t offset)
{
    const Place place = placeOf(offset);
    QScrollBar* vertical = verticalScrollBar();
    if (place.line < vertical->value())
        vertical->setValue(int(place.line));
    else if (place.line >= vertical->value() + visibleLines())
        vertical->setValue(int(place.line) - visibleLines() + 1);
    const int x = xOf(lines_.line(place.line), place.column);
    QScrollBar* horizontal = horizontalScrollBar();
    // The room between the two side margins.
    const int width = viewport()->width() - 2 * Margin;
    if (x < horizontal->value())
        horizontal->setValue(x);
    else if (x > horizontal->value() + width)
        horizontal->setValue(x - width);
}

void MemoView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QFontMetrics metrics = fontMetrics();
    const int height = lineHeight();
    const std::int64_t top = verticalScrollBar()->value();
    // Only the lines the update asks for: a new line repaints itself alone, not the whole page.
    const QRect area = event->rect();
    // Rows are computed from the update rectangle. With a lineHeight of 16, the strip that
    // paintLine asks for row 3 runs from y 52 to 67, giving first = top + 3 and last = top + 4:
    // one line.
    const std::int64_t first = top + std::max(0, (area.top() - Margin) / height);
    const std::int64_t last =
        std::min({lines_.lineCount(), top + visibleLines() + 1, top + (area.bottom() - Margin) / height + 1});
    const int left = Margin - horizontalScrollBar()->value();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const bool selected = anchor_ != cursor_;
    const Place from = placeOf(std::min(anchor_, cursor_));
    const Place to = placeOf(std::max(anchor_, cursor_));
    for (std::int64_t line = first; line < last; ++line) {
        const QString text = lines_.line(line);
        const int lineTop = Margin + int(line - top) * height;
        // Every line is drawn normally first; the selected span is drawn over it.
        painter.setPen(palette().color(group, QPalette::Text));
        painter.drawText(left, lineTop + metrics.ascent(), text);
        if (!selected || line < from.line || line > to.line)
            continue;
        // The selected part again, in the selection's colours; a selected line end shows as a blank.
        const int start = left + xOf(text, line == from.line ? from.column : 0);
        // On each selected line but the last, the highlight runs one space past the text to show
        // the selected '\n'.
        const int end = line == to.line ? left + xOf(text, to.column)
                                        : left + xOf(text, int(text.size())) + metrics.horizontalAdvance(QLatin1Char(' '));
        const QRect selection(start, lineTop, end - start, height);
        painter.fillRect(selection, palette().color(group, QPalette::Highlight));
        painter.save();
        // Clipping redraws only the selected glyphs, in the highlight colour and at the same
        // positions as the normal text beneath them.
        painter.setClipRect(selection);
        painter.setPen(palette().color(group, QPalette::HighlightedText));
        painter.drawText(left, lineTop + metrics.ascent(), text);
        painter.restore();
    }
    // The caret is a one-pixel bar at the cursor's left edge, drawn only with focus; focusInEvent
    // and focusOutEvent repaint for this.
    if (hasFocus()) {
        const QRect caret = characterRect(cursor_);
        painter.fillRect(caret.left(), caret.top(), 1, caret.height(), palette().color(group, QPalette::Text));
    }
}

void MemoView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void MemoView::scrollContentsBy(int dx, int dy)
{
    // Horizontal scrolling is in pixels and repaints everything. Vertical steps are whole lines,
    // so dy is converted to pixels, and the viewport's pixels are moved instead of repainted.
    if (dx != 0)
        return viewport()->update();
    // The lines move; the top margin stays empty.
    viewport()->scroll(0, dy * lineHeight(), viewport()->rect().adjusted(0, Margin, 0, 0));
}

void MemoView::keyPressEvent(QKeyEvent* event)
{
    // Checked before the cursor steps.
    if (event == QKeySequence::SelectAll)
        return selectAll();
    if (event == QKeySequence::Copy)
        return copy();
    for (const KeyStep& keyStep : KeySteps) {
        const bool extend = event->matches(keyStep.select);
        if (!extend && !event->matches(keyStep.move))
            continue;
        // The place before the move; line and page steps keep its column.
        const Place at = placeOf(cursor_);
        switch (keyStep.step) {
        case Step::NextCharacter: moveCursor(cursor_ + 1, extend); break;
        case Step::PreviousCharacter: moveCursor(cursor_ - 1, extend); break;
        // offsetOf clamps the column to the target line's length and, past the last line, gives
        // the end of the text.
        case Step::NextLine: moveCursor(offsetOf(at.line + 1, at.column), extend); break;
        // From the first line, the previous-line step goes to the start of the text.
        case Step::PreviousLine: moveCursor(at.line == 0 ? 0 : offsetOf(at.line - 1, at.column), extend); break;
        case Step::StartOfLine: moveCursor(offsetOf(at.line, 0), extend); break;
        // INT_MAX is clamped to the line's length, which is its end.
        case Step::EndOfLine: moveCursor(offsetOf(at.line, INT_MAX), extend); break;
        case Step::NextPage: moveCursor(offsetOf(at.line + visibleLines(), at.column), extend); break;
        case Step::PreviousPage:
            moveCursor(offsetOf(std::max<std::int64_t>(at.line - visibleLines(), 0), at.column), extend);
            break;
        case Step::StartOfText: moveCursor(0, extend); break;
        case Step::EndOfText: moveCursor(lines_.characterCount(), extend); break;
        }
        // Only the first matching step acts; keys matching no step go to the scroll area.
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void MemoView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // Shift-click extends the selection from the existing anchor; a plain click collapses it at
    // the point.
    moveCursor(offsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void MemoView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // Dragging past an edge scrolls a line at a time.
    const QPoint at = event->position().toPoint();
    // Scrolls one line for each move event outside the viewport, before the offset is taken, so
    // the offset uses the new top line.
    if (at.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    moveCursor(offsetAt(at), true);
}

void MemoView::mouseReleaseEvent(QMouseEvent* event)
{
    // Selected text goes to the desktop's selection, for the middle button to paste elsewhere.
    if (event->button() == Qt::LeftButton && anchor_ != cursor_ && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void MemoView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || lines_.lineCount() == 0)
        return;
    // The column can equal the line's length. Both ends start at the click and widen over word
    // characters: in "ab cd", a click at column 2 (before the space) selects "ab".
    const Place at = placeOf(offsetAt(event->position().toPoint()));
    const QString line = lines_.line(at.line);
    int start = at.column;
    int end = at.column;
    while (start > 0 && isWordCharacter(line[start - 1]))
        --start;
    while (end < line.size() && isWordCharacter(line[end]))
        ++end;
    // The anchor goes at the word's start and the cursor at its end; the view does not scroll.
    setSelection(offsetOf(at.line, start), offsetOf(at.line, end));
}

void MemoView::contextMenuEvent(QContextMenuEvent* event)
{
    // Qt's own texts, in the language Qt's translation gives them.
    QMenu menu(this);
    // Qt's own translation context is used so that these labels pick up Qt's translations.
    QAction* copyAction = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                         &MemoView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    // Copy is offered only with a selection, matching copy(), which does nothing without one.
    copyAction->setEnabled(anchor_ != cursor_);
    menu.addSeparator();
    menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, &MemoView::selectAll)
        ->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}

void MemoView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Repaints for the caret and for the switch between active and inactive colours.
    viewport()->update();
}

void MemoView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MemoView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // The line height follows the font, so the line-based scroll ranges change with it.
    if (event->type() == QEvent::FontChange)
        updateScrollBars();
}

int MemoView::lineHeight() const
{
    // At least 1 pixel, since offsetAt, paintEvent and visibleLines divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

int MemoView::visibleLines() const
{
    // At least one line, so page steps and the scroll range always move by something.
    return std::max(1, (viewport()->height() - Margin) / lineHeight());
}

MemoView::Place MemoView::placeOf(std::int64_t offset) const
{
    const std::int64_t line = lines_.lineAt(offset);
    // The column is capped to fit in an int.
    return {line, int(std::clamp<std::int64_t>(offset - lines_.lineStart(line), 0, INT_MAX))};
}

std::int64_t MemoView::offsetOf(std::int64_t line, int column) const
{
    // Any line past the last means the end of the text.
    if (line >= lines_.lineCount())
        return lines_.characterCount();
    return lines_.lineStart(line) + std::clamp<std::int64_t>(column, 0, lines_.line(line).size());
}

// Returns the first column whose character's midpoint lies to the right of x, so the left half of
// a character places the cursor before it. With 10-pixel characters, x = 14 gives column 1. Each
// test measures a prefix, so the cost grows with the line's length.
int MemoView::columnAt(const QString& line, int x) const
{
    for (int column = 0; column < line.size(); ++column) {
        if (x < (xOf(line, column) + xOf(line, column + 1)) / 2)
            return column;
    }
    return int(line.size());
}

int MemoView::xOf(const QString& line, int column) const
{
    // Measuring the whole prefix counts proportional widths and kerning, which adding single
    // character widths would miss.
    return fontMetrics().horizontalAdvance(line.left(column));
}

void MemoView::moveCursor(std::int64_t offset, bool extend)
{
    const std::int64_t cursor = std::clamp<std::int64_t>(offset, 0, lines_.characterCount());
    // Without extend, the anchor collapses onto the new cursor.
    setSelection(extend ? anchor_ : cursor, cursor);
    ensureVisible(cursor_);
}

void MemoView::updateScrollBars()
{
    const std::int64_t hidden = lines_.lineCount() - visibleLines();
    verticalScrollBar()->setRange(0, int(std::clamp<std::int64_t>(hidden, 0, INT_MAX)));
    verticalScrollBar()->setPageStep(visibleLines());
    // The horizontal range is in pixels, from the widest line and both margins.
    horizontalScrollBar()->setRange(0, std::max(0, widestLine_ + 2 * Margin - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// The passes hold the user-interface thread, so a new line is painted as soon as it is added for the
// user to follow the run. Painting it at once also paints what else the window has pending (the lines
// scrolled up, a scroll bar, a new row), as the event loop would, without painting the rest of the
// memo again. An empty line shows nothing: it is painted with whatever comes next.
void MemoView::paintLine(std::int64_t line)
{
    const std::int64_t row = line - verticalScrollBar()->value();
    // Row visibleLines() is the partly visible bottom row and is still painted; rows outside the
    // view are skipped.
    if (row < 0 || row > visibleLines())
        return;
    // Only this row's strip of the viewport is invalidated.
    viewport()->update(0, Margin + int(row) * lineHeight(), viewport()->width(), lineHeight());
}

void MemoView::notifySelectionChanged(std::int64_t oldAnchor, std::int64_t oldCursor)
{
    if (!QAccessible::isActive())
        return;
    // Accessibility events take int offsets.
    const auto offset = [](std::int64_t at) { return int(std::min<std::int64_t>(at, INT_MAX)); };
    // A selection event goes out when either end changed, a cursor event only when the cursor
    // moved.
    if (anchor_ != oldAnchor || cursor_ != oldCursor) {
        QAccessibleTextSelectionEvent selection(this, offset(std::min(anchor_, cursor_)),
                                                offset(std::max(anchor_, cursor_)));
        selection.setCursorPosition(offset(cursor_));
        QAccessible::updateAccessibility(&selection);
    }
    if (cursor_ != oldCursor) {
        QAccessibleTextCursorEvent moved(this, offset(cursor_));
        QAccessible::updateAccessibility(&moved);
    }
}
