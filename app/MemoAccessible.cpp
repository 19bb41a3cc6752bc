/*
 * Exposes the memo to screen readers as read-only, multi-line, selectable text whose offsets are
 * positions in the memo's line store, capped to fit an int. Reading by line, sentence or paragraph
 * gives one stored line with its line end. Reading by word or character runs a boundary finder
 * over a single line. Only reading with no boundary asks for the whole text. Selection and cursor
 * requests go straight to the memo's anchor and cursor, so there is never more than one selection.
 */
#include "app/MemoAccessible.h"

#include "app/MemoView.h"

#include <QTextBoundaryFinder>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

// Store positions are 64-bit but the accessibility interface takes int, so every position past
// INT_MAX reads as INT_MAX; only the top is capped.
int clampedOffset(std::int64_t offset)
{
    return int(std::min<std::int64_t>(offset, INT_MAX));
}

} // namespace

MemoAccessible::MemoAccessible(MemoView* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

QAccessibleInterface* MemoAccessible::create(const QString& className, QObject* object)
{
    auto* memo = qobject_cast<MemoView*>(object);
    if (className != QLatin1String("MemoView") || !memo)
        return nullptr;
    return new MemoAccessible(memo);
}

void* MemoAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Only the text interface is added here; every other kind goes to the widget's own handling.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State MemoAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void MemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    // Outputs are zeroed first, so a missing selection reads as the empty range [0, 0); only index
    // 0 exists, and it comes out with start ≤ end whichever way it was made.
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    *startOffset = clampedOffset(std::min(memo()->anchorPosition(), memo()->cursorPosition()));
    *endOffset = clampedOffset(std::max(memo()->anchorPosition(), memo()->cursorPosition()));
}

int MemoAccessible::selectionCount() const
{
    // A selection exists only while anchor and cursor differ, so the count is 0 or 1.
    return memo()->anchorPosition() != memo()->cursorPosition() ? 1 : 0;
}

void MemoAccessible::addSelection(int startOffset, int endOffset)
{
    memo()->setSelection(startOffset, endOffset);
}

void MemoAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        memo()->setSelection(memo()->cursorPosition(), memo()->cursorPosition());
}

void MemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        memo()->setSelection(startOffset, endOffset);
}

int MemoAccessible::cursorPosition() const
{
    return clampedOffset(memo()->cursorPosition());
}

void MemoAccessible::setCursorPosition(int position)
{
    // Moving the cursor drops any selection, then scrolls so the new position shows.
    memo()->setSelection(position, position);
    memo()->ensureVisible(position);
}

QString MemoAccessible::text(int startOffset, int endOffset) const
{
    return memo()->text(startOffset, endOffset);
}

QString MemoAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                         int* endOffset) const
{
    int start = 0;
    int end = 0;
    // Example with lines "ab" and "cd" by line, offset 4: the piece holding it is [3, 6), so the
    // piece before is the one holding offset 2, which is [0, 3).
    pieceAt(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = start;
    // A piece starting at 0 has none before it: both offsets stay at 0 and the text is empty.
    if (start == 0)
        return {};
    pieceAt(start - 1, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString MemoAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                        int* endOffset) const
{
    int start = 0;
    int end = 0;
    pieceAt(offset, boundaryType, &start, &end);
    *startOffset = *endOffset = end;
    // The last piece has none after it: both offsets stay at its end and the text is empty.
    if (end >= characterCount())
        return {};
    pieceAt(end, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString MemoAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                     int* endOffset) const
{
    pieceAt(offset, boundaryType, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

int MemoAccessible::characterCount() const
{
    return clampedOffset(memo()->lines().characterCount());
}

QRect MemoAccessible::characterRect(int offset) const
{
    const QRect rect = memo()->characterRect(offset);
    // The memo gives viewport coordinates and screen readers expect screen coordinates;
    // offsetAtPoint maps back the other way.
    return {memo()->viewport()->mapToGlobal(rect.topLeft()), rect.size()};
}

int MemoAccessible::offsetAtPoint(const QPoint& point) const
{
    return clampedOffset(memo()->offsetAt(memo()->viewport()->mapFromGlobal(point)));
}

void MemoAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    memo()->ensureVisible(endIndex);
    memo()->ensureVisible(startIndex);
}

QString MemoAccessible::attributes(int /*offset*/, int* startOffset, int* endOffset) const
{
    // One look for the whole text.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

MemoView* MemoAccessible::memo() const
{
    // The cast holds because the constructor only accepts a MemoView.
    return static_cast<MemoView*>(widget());
}

void MemoAccessible::pieceAt(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const
{
    const MemoLines& lines = memo()->lines();
    const int count = characterCount();
    // An offset equal to the count falls on the last line's end, whose piece comes out empty as
    // [count, count).
    offset = std::clamp(offset, 0, count);
    // With no boundary, or nothing to read, the piece is the whole text.
    if (boundaryType == QAccessible::NoBoundary || count == 0) {
        *startOffset = 0;
        *endOffset = count;
        return;
    }
    const std::int64_t line = lines.lineAt(offset);
    const int lineStart = clampedOffset(lines.lineStart(line));
    // A line runs to the start of the next one, its line end included.
    const int lineEnd = std::min(count, clampedOffset(lines.lineStart(line + 1)));
    // Sentences and paragraphs are read as whole lines too.
    if (boundaryType == QAccessible::LineBoundary || boundaryType == QAccessible::SentenceBoundary
        || boundaryType == QAccessible::ParagraphBoundary) {
        *startOffset = lineStart;
        *endOffset = lineEnd;
        return;
    }
    const QString text = lines.line(line);
    const int column = offset - lineStart;
    if (column >= text.size()) {
        // The line end is a piece of its own.
        *startOffset = offset;
        *endOffset = std::min(offset + 1, count);
        return;
    }
    // Word boundaries also give runs of spaces and punctuation as pieces of their own; every other
    // kind reads one grapheme, so a character is what shows as one.
    QTextBoundaryFinder finder(boundaryType == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                        : QTextBoundaryFinder::Grapheme,
                               text);
    finder.setPosition(column);
    // A failed search for the previous boundary gives -1, which is clamped to the line start.
    // Example with line "ab cd": column 1 gives [0, 2), "ab"; column 2 gives [2, 3), the space.
    const int start = finder.isAtBoundary() ? column : std::max<int>(int(finder.toPreviousBoundary()), 0);
    finder.setPosition(column);
    // With no boundary after it, the piece runs to the end of the line's text.
    const qsizetype next = finder.toNextBoundary();
    *startOffset = lineStart + start;
    *endOffset = lineStart + int(next < 0 ? text.size() : next);
}
