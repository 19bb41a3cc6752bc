#pragma once

#include "monitor/WatchedTarget.h"
#include "widgets/TextWidths.h"

#include <QPixmap>
#include <QWidget>

#include <cstdint>
#include <optional>

class QToolButton;

// The round-trip times of the run under way, drawn pass by pass over the time since its start, with
// the loss marks and a legend of the run's figures so far. The view zooms and pans over the whole run:
// the wheel and + and - zoom the time axis, a drag and the arrow keys pan, Home shows the whole run,
// and "Suivre" (its button, or End) goes back to following the latest pass. A redraw reads as many
// blocks of passes as the chart has pixel columns (each from a few entries of the pyramid), and a new
// pass costs the same at every length of run. Its accessible description is the legend in words.
class LiveChart : public QWidget {
    Q_OBJECT
public:
    explicit LiveChart(QWidget* parent = nullptr);

    // Draws the latest run of target, which outlives the chart or the next setTarget.
    void setTarget(const WatchedTarget& target);
    // The target has taken a pass; its run's first starts the view afresh, following the whole run.
    void passAdded();

    // The watched link's state when it is not normal ("Liaison coupée"), empty otherwise: shown in the
    // legend and the description, where no tray icon nor notification may be there to say it.
    void setLinkState(const QString& state);

    void zoomIn();
    void zoomOut();
    void panLeft();
    void panRight();
    void showWholeRun();
    void follow();

    // The stretch of time shown, in ms since the start, and whether it moves with the latest pass.
    struct View {
        std::int64_t startMs;
        std::int64_t endMs;
    };
    View view() const;
    bool following() const { return following_; }
    RecordStats figures() const { return target_->figures(); }

    QSize sizeHint() const override { return {400, 170}; }
    QSize minimumSizeHint() const override { return {160, 110}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Layout;
    static const WatchedTarget& noTarget();
    const PassPyramid& passes() const { return target_->runPasses(); }
    void startRun();
    Layout layout() const;
    QStringList legendLines(int width) const;
    std::int64_t latestMs() const;
    std::int64_t wholeRunMs() const;
    // factor < 1 zooms in; anchorMs keeps its place on the chart unless the view follows.
    void zoomBy(double factor, std::optional<std::int64_t> anchorMs);
    void panTo(std::int64_t endMs);
    void viewChanged();
    QString latestText() const;
    QString latestTimeText() const;
    QString viewText() const;
    void describe();

    void drawPasses(QPainter& painter, const Layout& layout, double topMs) const;
    void drawDot(QPainter& painter, const QPointF& centre) const;

    const WatchedTarget* target_ = nullptr;
    QString legend_;
    QString linkState_;

    // Without a span the view shows the whole run; with one, it ends at the latest pass while it
    // follows, at endMs_ otherwise.
    std::optional<std::int64_t> spanMs_;
    std::int64_t endMs_ = 0;
    bool following_ = true;
    std::optional<double> dragFromX_;
    std::int64_t dragFromEndMs_ = 0;

    QToolButton* followButton_;
    mutable TextWidths legendWidths_;
    mutable QPixmap dotSprites_[4];    // a dot at each quarter-pixel height
    mutable double dotSpritesRatio_ = 0; // the device pixel ratio they were drawn for
};
