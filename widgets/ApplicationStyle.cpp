/*
 * Gives the application a proxy style with three changes. Tooltip delays change once useHintDelays
 * is called. Toolbar extension icons are built only when first drawn, by the base style. Tall
 * scroll bars are painted in horizontal bands. Every other request goes to QProxyStyle unchanged.
 */
#include "widgets/ApplicationStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyleOptionComplex>
#include <QPointer>

#include <functional>

namespace {

// An icon that is made the first time it is drawn.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QIconEngine* clone() const override { return new DeferredIconEngine(make_); }

private:
    // The factory runs on first use and is then cleared, so each engine builds its icon at most
    // once.
    const QIcon& icon()
    {
        if (make_) {
            icon_ = make_();
            make_ = nullptr;
        }
        return icon_;
    }

    std::function<QIcon()> make_;
    QIcon icon_;
};

} // namespace

void ApplicationStyle::install()
{
    // Checks the current style's type, so repeated installs do not wrap the style in another
    // proxy.
    if (!dynamic_cast<ApplicationStyle*>(QApplication::style()))
        QApplication::setStyle(new ApplicationStyle);
}

void ApplicationStyle::useHintDelays()
{
    hintDelaysOn_ = true;
}

int ApplicationStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const
{
    // hintDelaysOn_ is static, so the switch applies to every instance of this style.
    if (hintDelaysOn_ && hint == SH_ToolTip_WakeUpDelay)
        return HintPauseMs;
    if (hintDelaysOn_ && hint == SH_ToolTip_FallAsleepDelay)
        return HintShowMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon ApplicationStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(which, option, widget);
    // The QPointer yields a null icon if the base style is gone by the time the icon is first
    // drawn.
    return QIcon(new DeferredIconEngine([base = QPointer<QStyle>(baseStyle()), which] {
        return base ? base->standardIcon(which) : QIcon();
    }));
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const
{
    constexpr int BandRows = 64;
    // Every other control, and scroll bars of 64 rows or fewer, are drawn in one call.
    if (control != CC_ScrollBar || option->rect.height() <= BandRows)
        return QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Each pass draws the whole control clipped to one band: a 150-row bar at top 0 is drawn three
    // times, clipped to rows 0–63, 64–127 and 128–191, and the last band is also cut by the bar's
    // bottom edge.
    for (int top = option->rect.top(); top <= option->rect.bottom(); top += BandRows) {
        // save and restore drop each band's clip before the next, and IntersectClip keeps any clip
        // the caller had set.
        painter->save();
        painter->setClipRect(QRect(option->rect.left(), top, option->rect.width(), BandRows), Qt::IntersectClip);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->restore();
    }
}
