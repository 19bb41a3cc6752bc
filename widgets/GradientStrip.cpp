/*
 * Paints a two-stop linear gradient over the whole widget; each setter stores its value and
 * schedules a repaint.
 */
#include "widgets/GradientStrip.h"

#include <QLinearGradient>
#include <QPainter>

GradientStrip::GradientStrip(QWidget* parent) : QWidget(parent)
{
    // Valid because paintEvent fills every pixel of the rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientStrip::setBeginColor(const QColor& color)
{
    beginColor_ = color;
    update();
}

void GradientStrip::setEndColor(const QColor& color)
{
    endColor_ = color;
    update();
}

void GradientStrip::setOrientation(Qt::Orientation orientation)
{
    orientation_ = orientation;
    update();
}

void GradientStrip::paintEvent(QPaintEvent* /*event*/)
{
    const QRectF area = rect();
    const QPointF end = orientation_ == Qt::Vertical ? area.bottomLeft() : area.topRight();
    QLinearGradient gradient(area.topLeft(), end);
    gradient.setColorAt(0, beginColor_);
    // Read at each paint, so an invalid end colour follows the current palette.
    gradient.setColorAt(1, endColor_.isValid() ? endColor_ : palette().color(QPalette::Button));
    QPainter(this).fillRect(area, gradient);
}
