#pragma once

#include <QFont>
#include <QHash>
#include <QString>

// The widths of texts in a font, each text laid out once: a view that measures the same few texts at
// every change (a memo's lines, a chart's legend) saves the text shaping that dominates its cost.
// A change of font starts afresh; past a thousand texts, so does the cache.
class TextWidths {
public:
    int width(const QFont& font, const QString& text);

private:
    QFont font_;
    QHash<QString, int> widths_;
};
