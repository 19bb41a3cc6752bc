#pragma once

#include <QColor>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <utility>

// How the chart draws its values.
enum class TrendStyle {
    ts3D,      // bars with depth
    tsBar,     // flat bars
    tsFilled,  // a line with the area under it filled
    tsLine,    // a line
    tsScatter, // points
};

// A trend chart: Divisions slots of values, drawn left to right from the oldest to the newest, on a
// vertical scale from MinVal to MaxVal. AddValue shifts the slots one place to the left and puts the
// new value in the last one.
class TrendChart : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int MinVal READ MinVal WRITE setMinVal)
    Q_PROPERTY(int MaxVal READ MaxVal WRITE setMaxVal)
    Q_PROPERTY(int Divisions READ Divisions WRITE setDivisions)
    Q_PROPERTY(bool AutoScale READ AutoScale WRITE setAutoScale)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
    Q_PROPERTY(QColor ColorBase READ ColorBase WRITE setColorBase)
    Q_PROPERTY(QColor BackGroundColor READ BackGroundColor WRITE setBackGroundColor)
public:
    static constexpr int MinDivisions = 2;
    static constexpr int MaxDivisions = 100;

    explicit TrendChart(QWidget* parent = nullptr);

    // Every slot of the current Divisions holds 0.
    void ClearValues();
    // Values below MinVal are raised to it. With AutoScale on, MaxVal then becomes the largest value
    // held, and at least MinVal + 1.
    void AddValue(std::int32_t value);
    // The same for a pass: a lost pass gets a mark of its own at the base line; toolTip is what
    // hovering its slot shows.
    void AddValue(std::int32_t value, bool lost, const QString& toolTip);
    const QVector<std::int32_t>& values() const { return values_; }
    bool isLost(int slot) const { return lost_[slot]; }
    // Slots first to last stand out behind their values, as the passes that the user chose; nothing
    // does when first > last. Cleared with the values.
    void setSelectedSlots(int first, int last);
    std::pair<int, int> selectedSlots() const { return {selectedFirst_, selectedLast_}; }
    // The slot under a point of the widget, -1 outside the plot.
    int slotAt(const QPointF& point) const;

    std::int32_t MinVal() const { return minVal_; }
    void setMinVal(std::int32_t value);
    std::int32_t MaxVal() const { return maxVal_; }
    void setMaxVal(std::int32_t value);
    // Kept between MinDivisions and MaxDivisions. The newest values stay; new slots hold 0.
    int Divisions() const { return static_cast<int>(values_.size()); }
    void setDivisions(int count);
    bool AutoScale() const { return autoScale_; }
    void setAutoScale(bool on);
    TrendStyle Style() const { return style_; }
    void setStyle(TrendStyle style);

    QColor Color() const { return color_; }
    void setColor(const QColor& color);
    QColor ColorBase() const { return colorBase_; }
    void setColorBase(const QColor& color);
    QColor BackGroundColor() const { return backGroundColor_; }
    void setBackGroundColor(const QColor& color);

    QSize sizeHint() const override { return {300, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Plot;
    Plot plotArea() const;
    void drawBase(QPainter& painter, const Plot& plot) const;
    void draw3DBars(QPainter& painter, const Plot& plot) const;
    void drawFlatBars(QPainter& painter, const Plot& plot) const;
    void drawLine(QPainter& painter, const Plot& plot, bool filled) const;
    void drawPoints(QPainter& painter, const Plot& plot) const;
    void drawScale(QPainter& painter, const Plot& plot) const;
    void drawLosses(QPainter& painter, const Plot& plot) const;
    void drawSelection(QPainter& painter, const Plot& plot) const;
    QString scaleText() const;

    // One entry per slot, oldest first, in step with each other.
    QVector<std::int32_t> values_;
    QVector<bool> lost_;
    QStringList toolTips_;
    int selectedFirst_ = 0;
    int selectedLast_ = -1;
    std::int32_t minVal_ = 0;
    std::int32_t maxVal_ = 100;
    bool autoScale_ = false;
    TrendStyle style_ = TrendStyle::ts3D;
    QColor color_ = QColor(0, 120, 215);
    QColor colorBase_ = QColor(0, 120, 215);
    QColor backGroundColor_ = Qt::white;
};
