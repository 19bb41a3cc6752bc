#include "app/LiveChart.h"

#include "widgets/LossStyle.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The narrowest stretch of time a zoom shows: some ten passes at the run's own pace.
constexpr std::int64_t MinSpanMs = 2000;
// A wheel notch zooms by this much; a key press by two notches' worth.
constexpr double WheelZoomFactor = 0.8;
constexpr double KeyZoomFactor = WheelZoomFactor * WheelZoomFactor;
constexpr int Margin = 6;
// The scale reaches at least this high, so that a loopback's tens of microseconds still stand out.
constexpr double LowestScaleTopMs = 0.05;
constexpr double EmptyScaleTopMs = 2;
// Each pass gets a dot of its own once it has this many pixels of width.
constexpr double DotPassWidth = 6;

const QColor LineColor(0, 120, 215);
const QColor GridColor(0xdd, 0xdd, 0xdd);

// "m:ss", or "h:mm:ss" from an hour on.
QString elapsedText(std::int64_t ms)
{
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    const QLatin1Char zero('0');
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, zero).arg(seconds % 60, 2, 10, zero);
}

// The scale's top: the round value (1, 2 or 5 times a power of ten) at or above ms.
double scaleTopMs(double ms)
{
    const double power = std::pow(10.0, std::floor(std::log10(std::max(ms, LowestScaleTopMs))));
    for (const double step : {1.0, 2.0, 5.0}) {
        if (step * power >= ms)
            return step * power;
    }
    return 10 * power;
}

// "0,05 ms", "2 ms", "500 ms": a scale value with the decimal comma.
QString scaleText(double ms)
{
    return QString::number(ms).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" ms");
}

} // namespace

struct LiveChart::Layout {
    QStringList legendLines;
    QRect legend;
    QRectF plot;
    View view;

    double xOf(std::int64_t ms) const
    {
        return plot.left() + double(ms - view.startMs) * plot.width() / double(view.endMs - view.startMs);
    }
    std::int64_t msAt(double x) const
    {
        const double share = std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0);
        return view.startMs + std::llround(share * double(view.endMs - view.startMs));
    }
};

LiveChart::LiveChart(QWidget* parent) : QWidget(parent), followButton_(new QToolButton(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Graphique en direct"));
    followButton_->setText(QStringLiteral("Suivre"));
    followButton_->setAccessibleName(QStringLiteral("Suivre"));
    followButton_->setToolTip(QStringLiteral("Suivre la dernière passe (Fin)"));
    followButton_->setAutoRaise(true);
    connect(followButton_, &QToolButton::clicked, this, &LiveChart::follow);
    setTarget(noTarget());
}

const WatchedTarget& LiveChart::noTarget()
{
    static const WatchedTarget none;
    return none;
}

void LiveChart::setTarget(const WatchedTarget& target)
{
    target_ = &target;
    startRun();
}

void LiveChart::passAdded()
{
    if (passes().count() == 1) {
        startRun();
        return;
    }
    legend_ = target_->figures().line();
    describe();
    update();
}

void LiveChart::startRun()
{
    legend_ = target_->figures().line();
    spanMs_.reset();
    following_ = true;
    viewChanged();
}

void LiveChart::zoomIn()
{
    zoomBy(KeyZoomFactor, std::nullopt);
}

void LiveChart::zoomOut()
{
    zoomBy(1 / KeyZoomFactor, std::nullopt);
}

void LiveChart::panLeft()
{
    const View shown = view();
    panTo(shown.endMs - (shown.endMs - shown.startMs) / 4);
}

void LiveChart::panRight()
{
    const View shown = view();
    panTo(shown.endMs + (shown.endMs - shown.startMs) / 4);
}

void LiveChart::showWholeRun()
{
    spanMs_.reset();
    following_ = true;
    viewChanged();
}

void LiveChart::follow()
{
    following_ = true;
    viewChanged();
}

LiveChart::View LiveChart::view() const
{
    const std::int64_t whole = wholeRunMs();
    if (!spanMs_ || *spanMs_ >= whole)
        return {0, whole};
    const std::int64_t end = following_ ? latestMs() : std::clamp(endMs_, *spanMs_, latestMs());
    return {end - *spanMs_, end};
}

std::int64_t LiveChart::latestMs() const
{
    return passes().count() > 0 ? passes().timeOf(passes().count() - 1) : 0;
}

std::int64_t LiveChart::wholeRunMs() const
{
    return std::max<std::int64_t>(latestMs(), MinSpanMs);
}

// Without an anchor, a following view zooms about its latest pass and any other about its middle.
void LiveChart::zoomBy(double factor, std::optional<std::int64_t> anchorMs)
{
    const View shown = view();
    const std::int64_t span = shown.endMs - shown.startMs;
    const std::int64_t newSpan = std::max<std::int64_t>(MinSpanMs, std::llround(double(span) * factor));
    if (newSpan >= wholeRunMs()) {
        showWholeRun();
        return;
    }
    const std::int64_t anchor = anchorMs.value_or(following_ ? shown.endMs : (shown.startMs + shown.endMs) / 2);
    const double anchorShare = double(anchor - shown.startMs) / double(span);
    spanMs_ = newSpan;
    panTo(anchor + std::llround((1 - anchorShare) * double(newSpan)));
}

// A view that reaches the latest pass follows it from then on.
void LiveChart::panTo(std::int64_t endMs)
{
    if (!spanMs_)
        return;
    endMs_ = std::min(endMs, latestMs());
    following_ = endMs_ >= latestMs();
    viewChanged();
}

void LiveChart::viewChanged()
{
    followButton_->setEnabled(!following_);
    describe();
    update();
}

QString LiveChart::latestText() const
{
    if (passes().count() == 0)
        return QStringLiteral("Aucune passe");
    const QString value = target_->latestLost() ? QStringLiteral("perdue") : latestTimeText() + QStringLiteral("\u00a0ms");
    return QStringLiteral("Dernière passe\u00a0:\u00a0%1 à %2, %3")
        .arg(QString::number(passes().count()), elapsedText(latestMs()), value);
}

QString LiveChart::latestTimeText() const
{
    if (target_->latestRttUs() < 0)
        return QString::number(target_->latestRttMs());
    return fineMsText(double(target_->latestRttUs()) / 1000);
}

QString LiveChart::viewText() const
{
    const View shown = view();
    QString text = QStringLiteral("Vue\u00a0: de %1 à %2").arg(elapsedText(shown.startMs), elapsedText(shown.endMs));
    if (following_)
        text += QStringLiteral(", suit la dernière passe");
    return text;
}

void LiveChart::setLinkState(const QString& state)
{
    linkState_ = state;
    describe();
    update();
}

void LiveChart::describe()
{
    const QString state = linkState_.isEmpty() ? QString() : linkState_ + QStringLiteral(". ");
    setAccessibleDescription(state + legend_ + QStringLiteral(". ") + latestText() + QStringLiteral(". ")
                             + viewText() + QLatin1Char('.'));
}

// The legend's figures and the latest pass, each whole on its line, as many to a line as fit.
QStringList LiveChart::legendLines(int width) const
{
    const QString gap = QStringLiteral("   ");
    QStringList items = legend_.split(gap);
    items << latestText();
    if (!linkState_.isEmpty())
        items.prepend(linkState_);
    // Each item is measured once and a line's width summed from its items, so that a redraw lays out
    // the legend's text once, not once for every item it tries on a line.
    const int gapWidth = legendWidths_.width(font(), gap);
    QStringList lines;
    QString line;
    int lineWidth = 0;
    for (const QString& item : items) {
        const int itemWidth = legendWidths_.width(font(), item);
        if (!line.isEmpty() && lineWidth + gapWidth + itemWidth > width) {
            lines << line;
            line.clear();
        }
        if (line.isEmpty()) {
            line = item;
            lineWidth = itemWidth;
        } else {
            line += gap + item;
            lineWidth += gapWidth + itemWidth;
        }
    }
    return lines << line;
}

LiveChart::Layout LiveChart::layout() const
{
    const QFontMetrics metrics = fontMetrics();
    const QSize button = followButton_->sizeHint();
    const int legendWidth = std::max(width() - 3 * Margin - button.width(), 1);
    QStringList lines = legendLines(legendWidth);
    const int legendHeight = std::max(int(lines.size()) * metrics.lineSpacing(), button.height());
    const QRect legend(Margin, Margin, legendWidth, legendHeight);
    const double scaleWidth = metrics.horizontalAdvance(QStringLiteral("5000 ms")) + 6;
    const double top = legend.bottom() + Margin + metrics.height() / 2.0;
    const double bottom = height() - Margin - metrics.height() - 4;
    const QRectF plot(Margin + scaleWidth, top, std::max(width() - 2 * Margin - scaleWidth, 1.0),
                      std::max(bottom - top, 1.0));
    return {std::move(lines), legend, plot, view()};
}

void LiveChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize button = followButton_->sizeHint();
    followButton_->setGeometry(width() - Margin - button.width(), Margin, button.width(), button.height());
}

void LiveChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const Layout shown = layout();
    const QColor text = palette().color(QPalette::Text);
    painter.setPen(text);
    painter.drawText(shown.legend, Qt::AlignLeft | Qt::AlignTop, shown.legendLines.join(QLatin1Char('\n')));

    const QRectF& plot = shown.plot;
    const PassPyramid::Span visible =
        passes().span(passes().firstFrom(shown.view.startMs), passes().firstFrom(shown.view.endMs + 1));
    const double topMs =
        visible.answered ? scaleTopMs(std::max(visible.maxUs / 1000.0, LowestScaleTopMs)) : EmptyScaleTopMs;

    painter.setPen(GridColor);
    painter.drawLine(QPointF(plot.left(), plot.top()), QPointF(plot.right(), plot.top()));
    painter.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right(), plot.center().y()));
    painter.setPen(text);
    const QFontMetricsF metrics(font());
    const auto scaleLabel = [&](const QString& label, double y) {
        painter.drawText(QPointF(plot.left() - metrics.horizontalAdvance(label) - 4, y + metrics.ascent() / 2 - 1),
                         label);
    };
    scaleLabel(scaleText(topMs), plot.top());
    scaleLabel(scaleText(topMs / 2), plot.center().y());
    scaleLabel(QStringLiteral("0"), plot.bottom());
    const double timeBaseline = plot.bottom() + 4 + metrics.ascent();
    painter.drawText(QPointF(plot.left(), timeBaseline), elapsedText(shown.view.startMs));
    const QString end = elapsedText(shown.view.endMs);
    painter.drawText(QPointF(plot.right() - metrics.horizontalAdvance(end), timeBaseline), end);

    drawPasses(painter, shown, topMs);
    painter.setPen(text);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(plot.adjusted(-2, -2, 2, 2));
    }
}

// The passes in view are read in blocks of the pyramid, the largest blocks that are no wider than a
// pixel column, so that a redraw reads one or two blocks a column however long the run; a block goes
// to the column of its first pass (a block that begins before the view, to the first column). Each
// column is drawn as the stretch from its smallest to its largest time, joined to the column before
// unless a column of lost passes only lies between. A column with a lost pass gets a tick under the
// base line, and a loss mark where it has room beside the one before.
void LiveChart::drawPasses(QPainter& painter, const Layout& shown, double topMs) const
{
    const QRectF& plot = shown.plot;
    const int columns = std::max(1, static_cast<int>(plot.width()));
    const double columnMs = double(shown.view.endMs - shown.view.startMs) / columns;
    const auto yOf = [&](double ms) { return plot.bottom() - std::min(ms / topMs, 1.0) * plot.height(); };

    const std::int64_t first = passes().firstFrom(shown.view.startMs);
    const std::int64_t end = passes().firstFrom(shown.view.endMs + 1);
    const double passWidth = plot.width() / double(std::max<std::int64_t>(end - first, 1));
    int level = 0;
    while (passWidth * double(std::int64_t{2} << level) <= 1)
        ++level;

    // Columns side by side are bars, each reaching to the one before so that the trace has no gap,
    // drawn without smoothing as a column is a pixel wide; columns apart are joined by lines.
    std::vector<QRectF> bars;
    std::vector<QLineF> lines;
    std::vector<QPointF> dots;
    std::vector<double> lossXs;
    struct Drawn {
        int column;
        double low;
        double high;
    };
    std::optional<Drawn> previous;
    const auto drawColumn = [&](int column, const PassPyramid::Span& span) {
        const double x = plot.left() + column;
        if (span.lost)
            lossXs.push_back(x + 0.5);
        if (!span.answered) {
            previous.reset();
            return;
        }
        double low = yOf(span.minUs / 1000.0);
        double high = yOf(span.maxUs / 1000.0);
        const QPointF middle(x + 0.5, (low + high) / 2);
        if (previous && previous->column + 1 == column) {
            low = std::max(low, previous->high);
            high = std::min(high, previous->low);
        } else if (previous) {
            lines.emplace_back(plot.left() + previous->column + 0.5, (previous->low + previous->high) / 2, middle.x(),
                               middle.y());
        }
        bars.emplace_back(QPointF(x, std::floor(high)), QPointF(x + 1, std::ceil(low) + 1));
        if (passWidth >= DotPassWidth)
            dots.push_back(middle);
        previous = Drawn{column, yOf(span.minUs / 1000.0), yOf(span.maxUs / 1000.0)};
    };

    int column = -1;
    PassPyramid::Span columnSpan;
    for (std::int64_t block = first >> level; (block << level) < end; ++block) {
        const double sinceStart = double(passes().timeOf(block << level) - shown.view.startMs);
        const int blockColumn = std::clamp(static_cast<int>(sinceStart / columnMs), 0, columns - 1);
        if (blockColumn != column) {
            if (column >= 0)
                drawColumn(column, columnSpan);
            column = blockColumn;
            columnSpan = {};
        }
        columnSpan.add(passes().block(level, block));
    }
    if (column >= 0)
        drawColumn(column, columnSpan);

    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LineColor);
    painter.drawRects(bars.data(), static_cast<int>(bars.size()));
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen line(LineColor, 1.5);
    line.setCapStyle(Qt::FlatCap);
    painter.setPen(line);
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    for (const QPointF& dot : dots)
        drawDot(painter, dot);

    std::vector<QRectF> ticks;
    for (const double x : lossXs)
        ticks.emplace_back(x - 0.5, plot.bottom() + 1, 1, 3);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LossColor);
    painter.drawRects(ticks.data(), static_cast<int>(ticks.size()));
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double half = LossMarkHalfWidth(passWidth);
    std::optional<double> markedX;
    for (const double x : lossXs) {
        if (markedX && x - *markedX < 2 * half + 2)
            continue;
        DrawLossMark(painter, QPointF(x, plot.bottom() - half - 1), half);
        markedX = x;
    }
}

// A dot is a small disc drawn with antialiasing: drawn once for each quarter-pixel height it can
// stand at, and copied from there, which costs a fraction of drawing each disc. A dot's middle is
// always half-way across a pixel column.
void LiveChart::drawDot(QPainter& painter, const QPointF& centre) const
{
    constexpr int SpriteSize = 9;
    constexpr double SpriteMiddle = 4.5;
    const double ratio = devicePixelRatioF();
    if (dotSpritesRatio_ != ratio) {
        dotSpritesRatio_ = ratio;
        for (int quarter = 0; quarter < 4; ++quarter) {
            QPixmap sprite(QSize(SpriteSize, SpriteSize) * ratio);
            sprite.setDevicePixelRatio(ratio);
            sprite.fill(Qt::transparent);
            QPainter spritePainter(&sprite);
            spritePainter.setRenderHint(QPainter::Antialiasing, true);
            QPen line(LineColor, 1.5);
            line.setCapStyle(Qt::FlatCap);
            spritePainter.setPen(line);
            spritePainter.setBrush(LineColor);
            spritePainter.drawEllipse(QPointF(SpriteMiddle, std::floor(SpriteMiddle) + quarter / 4.0), 2.5, 2.5);
            dotSprites_[quarter] = sprite;
        }
    }
    const double y = std::round(centre.y() * 4) / 4;
    const double top = std::floor(y);
    const int quarter = static_cast<int>((y - top) * 4);
    painter.drawPixmap(QPointF(std::floor(centre.x()) - std::floor(SpriteMiddle), top - std::floor(SpriteMiddle)),
                       dotSprites_[quarter]);
}

void LiveChart::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomIn();
        break;
    case Qt::Key_Minus:
        zoomOut();
        break;
    case Qt::Key_Left:
        panLeft();
        break;
    case Qt::Key_Right:
        panRight();
        break;
    case Qt::Key_Home:
        showWholeRun();
        break;
    case Qt::Key_End:
        follow();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LiveChart::wheelEvent(QWheelEvent* event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    zoomBy(std::pow(WheelZoomFactor, notches), layout().msAt(event->position().x()));
    event->accept();
}

void LiveChart::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !spanMs_) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragFromX_ = event->position().x();
    dragFromEndMs_ = view().endMs;
    setCursor(Qt::ClosedHandCursor);
}

void LiveChart::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragFromX_)
        return;
    const Layout shown = layout();
    const double msPerPixel = double(shown.view.endMs - shown.view.startMs) / shown.plot.width();
    panTo(dragFromEndMs_ + std::llround((*dragFromX_ - event->position().x()) * msPerPixel));
}

void LiveChart::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragFromX_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragFromX_.reset();
    unsetCursor();
}
