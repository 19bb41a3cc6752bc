/*
 * Memoises each text's horizontal advance for one font at a time.
 */
#include "widgets/TextWidths.h"

#include <QFontMetrics>

namespace {

constexpr qsizetype MaxTexts = 1024;

} // namespace

int TextWidths::width(const QFont& font, const QString& text)
{
    // Another font, or 1024 cached texts, empties the table before measuring.
    if (font != font_ || widths_.size() >= MaxTexts) {
        widths_.clear();
        font_ = font;
    }
    const auto found = widths_.constFind(text);
    if (found != widths_.cend())
        return *found;
    const int measured = QFontMetrics(font).horizontalAdvance(text);
    widths_.insert(text, measured);
    return measured;
}
