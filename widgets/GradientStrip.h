#pragma once

#include <QColor>
#include <QWidget>

// A band filled with a linear gradient: from beginColor to endColor, top to bottom (vertical) or left
// to right (horizontal). An end colour left invalid follows the palette's button face, so the strip
// keeps matching the window when the desktop's colours change.
class GradientStrip : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor beginColor READ beginColor WRITE setBeginColor)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
public:
    explicit GradientStrip(QWidget* parent = nullptr);

    QColor beginColor() const { return beginColor_; }
    void setBeginColor(const QColor& color);
    QColor endColor() const { return endColor_; }
    void setEndColor(const QColor& color);
    Qt::Orientation orientation() const { return orientation_; }
    void setOrientation(Qt::Orientation orientation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor beginColor_ = Qt::white;
    QColor endColor_;
    Qt::Orientation orientation_ = Qt::Vertical;
};
