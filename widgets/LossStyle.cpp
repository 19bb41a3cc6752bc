/*
 * Sizes and draws the cross that marks a lost pass on a chart.
 */
#include "widgets/LossStyle.h"

#include <QPainter>

#include <algorithm>

double LossMarkHalfWidth(double passWidth)
{
    // A 10-pixel pass gives 3; passes under about 8.3 pixels stay at 2.5 and those over about 16.7
    // at 5.
    return std::clamp(passWidth * 0.3, 2.5, 5.0);
}

void DrawLossMark(QPainter& painter, const QPointF& centre, double halfWidth)
{
    // Crosses with a half-width of 4 or more get the thicker pen.
    QPen pen(LossColor, halfWidth >= 4 ? 2.2 : 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QPointF down(halfWidth, halfWidth);
    const QPointF up(halfWidth, -halfWidth);
    painter.drawLine(centre - down, centre + down);
    painter.drawLine(centre - up, centre + up);
}
