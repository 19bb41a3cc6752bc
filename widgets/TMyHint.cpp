#include "widgets/TMyHint.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

TMyHint::TMyHint(QWidget* parent) : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
}

QRect TMyHint::CalcHintRect(const QString& text, const QPoint& pointer) const
{
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    const int screenWidth = (screen ? screen : QGuiApplication::primaryScreen())->geometry().width();
    const QRect extent = fontMetrics().boundingRect(QRect(0, 0, screenWidth, 0), Qt::TextWordWrap, text);
    // Below the pointer's picture, as the desktop places its own tips.
    return QRect(pointer + QPoint(0, 20), QSize(extent.width() + 6, extent.height() + 2));
}

void TMyHint::ActivateHint(const QRect& rect, const QString& text)
{
    QRect bounds = rect;
    bounds.setWidth(bounds.width() + fontMetrics().horizontalAdvance(QStringLiteral("ABCD")));
    setGeometry(bounds);

    // A rounded rectangle far larger than the window: from (0, -15) to (2W, 2H), corners rounded by an
    // ellipse W wide and H high, so that only a tall hint loses an arc at its upper-left corner.
    const int w = width();
    const int h = height();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(0, -15, 2 * w, 2 * h + 15), w / 2.0, h / 2.0);
    FRegion = QRegion(shape.toFillPolygon().toPolygon());
    setMask(FRegion);

    text_ = text;
    bounds.setHeight(bounds.height() + 4);
    const QScreen* screen = QGuiApplication::screenAt(bounds.topLeft());
    const QRect desktop = (screen ? screen : QGuiApplication::primaryScreen())->geometry();
    if (bounds.right() > desktop.right())
        bounds.moveRight(desktop.right());
    if (bounds.bottom() > desktop.bottom())
        bounds.moveBottom(desktop.bottom());
    bounds.moveLeft(std::max(bounds.left(), desktop.left()));
    bounds.moveTop(std::max(bounds.top(), desktop.top()));
    setGeometry(bounds);
    show();
    raise();
    update();
}

void TMyHint::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    // The desktop's thin raised edge around a tip.
    const QRect edge = rect().adjusted(0, 0, -1, -1);
    painter.setPen(palette().color(QPalette::Window).lighter(150));
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(palette().color(QPalette::Window).darker(150));
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());

    // Word-wrapped and centred line by line from the top; "&" is shown as itself.
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(1, 1, -1, -1), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text_);
}
