#pragma once

#include <QColor>

class QPainter;
class QPointF;

// The colour that marks a pass whose echo got no answer, wherever passes are shown.
inline const QColor LossColor(0xC6, 0x28, 0x28);

// A lost pass has no round-trip time: a cross in the loss colour stands for it on a chart, its shape
// telling it apart where colours cannot. Half its width follows the room a pass has on the chart.
double LossMarkHalfWidth(double passWidth);
void DrawLossMark(QPainter& painter, const QPointF& centre, double halfWidth);
