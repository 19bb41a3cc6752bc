/*
 * Draws a fixed number of slots of values, oldest at the left, in the chosen style, together with
 * loss marks, a selection band and the scale's top value. values_, lost_ and toolTips_ always hold
 * one entry per slot. AddValue shifts all three left by one, and setDivisions drops or pads
 * entries at their front, so the newest value stays at the right. plotArea works out the geometry
 * from the widget's size, font and style at each paint and each tooltip. paintEvent draws the
 * layers from back to front. Hovering over a slot shows the tooltip that came with its value.
 */
#include "records/TrendChart.h"

#include "records/LossMark.h"

#include <QHelpEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

struct TrendChart::Plot {
    QRectF front;     // the plane the values stand on; 3D bars reach depth beyond it, up and right
    double slotWidth; // one value's share of the width
    double depth;     // 0 except for 3D bars
    double minVal;
    double range;

    double yOf(std::int32_t value) const
    {
        // Values outside minVal to minVal + range are pinned to the bottom or top edge: with
        // minVal 0 and range 100, a value of 150 draws at the top.
        const double share = std::clamp((value - minVal) / range, 0.0, 1.0);
        return front.bottom() - share * front.height();
    }
    double slotLeft(int slot) const { return front.left() + slot * slotWidth; }
    double slotCentre(int slot) const { return slotLeft(slot) + slotWidth / 2; }
};

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent), values_(10, 0), lost_(10, false), toolTips_(10)
{
    // paintEvent fills the whole widget with the background first, so Qt need not clear it
    // beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TrendChart::ClearValues()
{
    values_.fill(0);
    lost_.fill(false);
    // A selectedLast_ below selectedFirst_ means no selection, and drawSelection then draws
    // nothing.
    toolTips_.fill(QString());
    selectedFirst_ = 0;
    selectedLast_ = -1;
    update();
}

void TrendChart::setSelectedSlots(int first, int last)
{
    selectedFirst_ = first;
    selectedLast_ = last;
    update();
}

void TrendChart::AddValue(std::int32_t value)
{
    AddValue(value, false, QString());
}

void TrendChart::AddValue(std::int32_t value, bool lost, const QString& toolTip)
{
    lost_.removeFirst();
    lost_.append(lost);
    toolTips_.removeFirst();
    toolTips_.append(toolTip);
    values_.removeFirst();
    // A value below minVal_ is stored as minVal_, both for drawing and for the autoscale maximum.
    values_.append(std::max(value, minVal_));
    if (autoScale_) {
        // Computed in 64 bits so that minVal_ + 1 cannot overflow. Example: with every value 0 and
        // minVal_ 0, maxVal_ becomes 1.
        const std::int64_t largest = *std::max_element(values_.cbegin(), values_.cend());
        // At least MinVal + 1, so that the scale never collapses; saturates at the top of the type.
        maxVal_ = static_cast<std::int32_t>(std::min<std::int64_t>(
            std::max<std::int64_t>(largest, std::int64_t{minVal_} + 1), INT32_MAX));
    }
    update();
}

void TrendChart::setMinVal(std::int32_t value)
{
    minVal_ = value;
    update();
}

void TrendChart::setMaxVal(std::int32_t value)
{
    maxVal_ = value;
    update();
}

void TrendChart::setDivisions(int count)
{
    count = std::clamp(count, MinDivisions, MaxDivisions);
    const int current = Divisions();
    // Example: going from 10 slots to 6 removes the 4 oldest at the front. Going to 14 inserts 4
    // slots with value 0, no loss and no tooltip before them. Either way the latest values keep
    // their places at the right.
    if (count < current) {
        values_.remove(0, current - count);
        lost_.remove(0, current - count);
        toolTips_.remove(0, current - count);
    } else {
        values_.insert(0, count - current, 0);
        lost_.insert(0, count - current, false);
        toolTips_.insert(0, count - current, QString());
    }
    update();
}

void TrendChart::setAutoScale(bool on)
{
    autoScale_ = on;
}

void TrendChart::setStyle(TrendStyle style)
{
    style_ = style;
    update();
}

void TrendChart::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void TrendChart::setColorBase(const QColor& color)
{
    colorBase_ = color;
    update();
}

void TrendChart::setBackGroundColor(const QColor& color)
{
    backGroundColor_ = color;
    update();
}

TrendChart::Plot TrendChart::plotArea() const
{
    // Example: a 300 × 100 widget gets a 4 px margin, the smaller side times 0.04, held between 2
    // and 8 px.
    const double margin = std::clamp(std::min(width(), height()) * 0.04, 2.0, 8.0);
    // The scale's top value stands in a column of its own at the left.
    const double scaleWidth = fontMetrics().horizontalAdvance(scaleText()) + 4;
    QRectF front = QRectF(rect()).adjusted(margin + scaleWidth, margin, -margin, -margin);
    double depth = 0;
    if (style_ == TrendStyle::ts3D) {
        // The depth is the least of 40 % of a slot, 12 % of the height and 12 px. The front plane
        // gives up that much at its top and its right, so the receding faces stay inside the
        // margins.
        depth = std::min({front.width() / Divisions() * 0.4, front.height() * 0.12, 12.0});
        front.adjust(0, depth, -depth, 0);
    }
    // Held at zero when the margins and scale column take all the width. paintEvent then draws
    // only the background.
    const double slotWidth = std::max(front.width(), 0.0) / Divisions();
    // At least 1, so yOf never divides by zero when maxVal_ equals minVal_ or lies below it.
    const double range = std::max(1.0, double(maxVal_) - double(minVal_));
    return {front, slotWidth, depth, double(minVal_), range};
}

void TrendChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backGroundColor_);
    const Plot plot = plotArea();
    if (plot.front.width() <= 0 || plot.front.height() <= 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // The selection band goes down first so values stay visible over it. Loss marks and the scale
    // are drawn after the values, so no value covers them.
    drawSelection(painter, plot);
    drawBase(painter, plot);
    switch (style_) {
    case TrendStyle::ts3D:
        draw3DBars(painter, plot);
        break;
    case TrendStyle::tsBar:
        drawFlatBars(painter, plot);
        break;
    case TrendStyle::tsFilled:
        drawLine(painter, plot, true);
        break;
    case TrendStyle::tsLine:
        drawLine(painter, plot, false);
        break;
    case TrendStyle::tsScatter:
        drawPoints(painter, plot);
        break;
    }
    drawLosses(painter, plot);
    drawScale(painter, plot);
}

bool TrendChart::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int slot = slotAt(help->pos());
    // The event counts as handled in both branches. An empty tooltip, or a point outside every
    // slot, hides any tip still showing.
    if (slot < 0 || toolTips_[slot].isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), toolTips_[slot], this);
    }
    return true;
}

int TrendChart::slotAt(const QPointF& point) const
{
    const Plot plot = plotArea();
    // The hit area reaches depth above the front plane, where 3D bar tops and the scale line
    // stand.
    if (plot.slotWidth <= 0 || point.x() < plot.front.left() || point.y() < plot.front.top() - plot.depth
        || point.y() > plot.front.bottom())
        return -1;
    const int slot = static_cast<int>((point.x() - plot.front.left()) / plot.slotWidth);
    // A point to the right of the front plane gives an index of Divisions() or more, and so counts
    // as no slot.
    return slot < Divisions() ? slot : -1;
}

QString TrendChart::scaleText() const
{
    // plotArea measures this same text to size the scale column, so the drawn label always fits
    // it.
    return QString::number(maxVal_) + QStringLiteral(" ms");
}

void TrendChart::drawScale(QPainter& painter, const Plot& plot) const
{
    const QString text = scaleText();
    const QFontMetricsF metrics(font());
    const double top = plot.front.top() - plot.depth;
    painter.setPen(palette().color(QPalette::WindowText));
    // The text ends 4 px left of the front plane, matching the 4 px plotArea adds to the column.
    // It is centred vertically on the top line by half its ascent.
    painter.drawText(QPointF(plot.front.left() - metrics.horizontalAdvance(text) - 4, top + metrics.ascent() / 2 + 1),
                     text);
    painter.setPen(QPen(colorBase_.darker(150), 1));
    painter.drawLine(QPointF(plot.front.left() - 3, top), QPointF(plot.front.left(), top));
}

void TrendChart::drawLosses(QPainter& painter, const Plot& plot) const
{
    const double half = LossMarkHalfWidth(plot.slotWidth);
    // Each mark is centred in its slot and raised above the bottom edge by its half width plus 1
    // px.
    const double y = plot.front.bottom() - half - 1;
    for (int slot = 0; slot < Divisions(); ++slot) {
        if (lost_[slot])
            DrawLossMark(painter, QPointF(plot.slotCentre(slot), y), half);
    }
}

void TrendChart::drawSelection(QPainter& painter, const Plot& plot) const
{
    // Clamped to the slots shown, so a selection reaching past either end is drawn only over
    // existing slots. The 0 and −1 left by ClearValues draw nothing.
    const int first = std::max(selectedFirst_, 0);
    const int last = std::min(selectedLast_, Divisions() - 1);
    if (first > last)
        return;
    QColor band = palette().color(QPalette::Highlight);
    band.setAlpha(70);
    const double left = plot.slotLeft(first);
    // The band grows by depth to the right and upward, so it also covers the 3D faces of the
    // selected bars.
    painter.fillRect(QRectF(left, plot.front.top() - plot.depth, plot.slotLeft(last + 1) - left + plot.depth,
                            plot.front.height() + plot.depth),
                     band);
}

void TrendChart::drawBase(QPainter& painter, const Plot& plot) const
{
    const QRectF& front = plot.front;
    if (plot.depth > 0) {
        // The floor the 3D bars stand on, seen from above.
        const double d = plot.depth;
        const QPointF floor[] = {front.bottomLeft(), front.bottomLeft() + QPointF(d, -d),
                                 front.bottomRight() + QPointF(d, -d), front.bottomRight()};
        painter.setPen(QPen(colorBase_.darker(140), 1));
        painter.setBrush(colorBase_.lighter(112));
        painter.drawPolygon(floor, 4);
        // In 3D the floor takes the place of the base line.
        return;
    }
    painter.setPen(QPen(colorBase_.darker(150), 1));
    painter.drawLine(front.bottomLeft(), front.bottomRight());
}

namespace {

// Bars leave a gap between them while there is room for one.
double barGap(double slotWidth)
{
    // Example: a 20 px slot leaves a 4.4 px gap and a 15.6 px bar. Slots under 4 px get no gap at
    // all.
    return slotWidth >= 4 ? slotWidth * 0.22 : 0;
}

QPen outlinePen(const QColor& color, double barWidth)
{
    return barWidth >= 3 ? QPen(color, 1) : QPen(Qt::NoPen);
}

} // namespace

void TrendChart::draw3DBars(QPainter& painter, const Plot& plot) const
{
    const double d = plot.depth;
    const double gap = barGap(plot.slotWidth);
    const double barWidth = plot.slotWidth - gap;
    const double base = plot.front.bottom();
    painter.setPen(outlinePen(color_.darker(175), barWidth));
    for (int slot = 0; slot < Divisions(); ++slot) {
        const double left = plot.slotLeft(slot) + gap / 2;
        const double right = left + barWidth;
        const double top = plot.yOf(values_[slot]);

        // Each bar paints its right side, then its lid, then its front face last, so the front
        // lies over the other two where they meet. Bars go left to right, so each one covers its
        // left neighbour's side wherever they overlap.
        const QPointF side[] = {{right, top}, {right + d, top - d}, {right + d, base - d}, {right, base}};
        painter.setBrush(color_.darker(135));
        painter.drawPolygon(side, 4);

        const QPointF lid[] = {{left, top}, {left + d, top - d}, {right + d, top - d}, {right, top}};
        painter.setBrush(color_.lighter(118));
        painter.drawPolygon(lid, 4);

        QLinearGradient shade(left, 0, right, 0);
        shade.setColorAt(0, color_.lighter(108));
        shade.setColorAt(1, color_.darker(112));
        painter.setBrush(shade);
        painter.drawRect(QRectF(QPointF(left, top), QPointF(right, base)));
    }
}

void TrendChart::drawFlatBars(QPainter& painter, const Plot& plot) const
{
    const double gap = barGap(plot.slotWidth);
    const double barWidth = plot.slotWidth - gap;
    painter.setPen(outlinePen(color_.darker(160), barWidth));
    painter.setBrush(color_);
    for (int slot = 0; slot < Divisions(); ++slot) {
        const double left = plot.slotLeft(slot) + gap / 2;
        painter.drawRect(QRectF(QPointF(left, plot.yOf(values_[slot])), QPointF(left + barWidth, plot.front.bottom())));
    }
}

void TrendChart::drawLine(QPainter& painter, const Plot& plot, bool filled) const
{
    QPainterPath line;
    // The line joins the slot centres. A filled chart closes it down to the bottom edge under the
    // first and last centres.
    line.moveTo(plot.slotCentre(0), plot.yOf(values_[0]));
    for (int slot = 1; slot < Divisions(); ++slot)
        line.lineTo(plot.slotCentre(slot), plot.yOf(values_[slot]));

    if (filled) {
        QPainterPath area = line;
        area.lineTo(plot.slotCentre(Divisions() - 1), plot.front.bottom());
        area.lineTo(plot.slotCentre(0), plot.front.bottom());
        area.closeSubpath();
        QLinearGradient shade(0, plot.front.top(), 0, plot.front.bottom());
        shade.setColorAt(0, color_);
        shade.setColorAt(1, color_.lighter(115));
        painter.fillPath(area, shade);
    }
    // A filled chart's line is thinner and less dark than a bare line's.
    QPen pen(color_.darker(filled ? 160 : 190), filled ? 1.5 : 2.2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.strokePath(line, pen);
}

void TrendChart::drawPoints(QPainter& painter, const Plot& plot) const
{
    // Example: a 10 px slot gives a 3 px radius. The radius stays between 2 and 5 px whatever the
    // slot width.
    const double radius = std::clamp(plot.slotWidth * 0.3, 2.0, 5.0);
    painter.setPen(QPen(color_.darker(230), 1));
    painter.setBrush(color_.darker(150));
    for (int slot = 0; slot < Divisions(); ++slot)
        painter.drawEllipse(QPointF(plot.slotCentre(slot), plot.yOf(values_[slot])), radius, radius);
}
