// The application's hints: the hint window TMyHint, which shows every tooltip of the program, and the
// status panel that follows the hint of the control under the pointer (ShowHint).

#include "app/UnitMain.h"

#include <QApplication>
#include <QHelpEvent>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStatusTipEvent>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int HintPauseMs = 500;
constexpr int HintShowMs = 2500;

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

// The application's style, from the start, as changing it later polishes every widget made so far
// again. It gives the hint delays of the desktop the program was made for once the hints are set up:
// a hint comes after the pointer has rested 500 ms and goes 2500 ms later (Qt's own are 700 ms and
// 10 s). And it leaves Qt's picture of the menu bar's extension arrow unread until it is drawn (when
// the menu bar is narrower than its menus): read from a file at start, it would load every
// image-format plugin that Qt has.
class ApplicationStyle : public QProxyStyle {
public:
    static inline bool hintDelaysOn = false;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hintDelaysOn && hint == SH_ToolTip_WakeUpDelay)
            return HintPauseMs;
        if (hintDelaysOn && hint == SH_ToolTip_FallAsleepDelay)
            return HintShowMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (which != SP_ToolBarHorizontalExtensionButton && which != SP_ToolBarVerticalExtensionButton)
            return QProxyStyle::standardIcon(which, option, widget);
        return QIcon(new DeferredIconEngine([base = QPointer<QStyle>(baseStyle()), which] {
            return base ? base->standardIcon(which) : QIcon();
        }));
    }

    static void install()
    {
        if (!dynamic_cast<ApplicationStyle*>(QApplication::style()))
            QApplication::setStyle(new ApplicationStyle);
    }
};

// Shows the application's tooltips in a TMyHint, in the hint colour, for every window of the program.
class ApplicationHints : public QObject {
public:
    static void install(const QColor& hintColor)
    {
        static ApplicationHints* hints = nullptr;
        if (!hints) {
            hints = new ApplicationHints(qApp);
            qApp->installEventFilter(hints);
        }
        hints->hintColor_ = hintColor;
        ApplicationStyle::install();
        ApplicationStyle::hintDelaysOn = true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ToolTip:
            return showHint(qobject_cast<QWidget*>(watched), static_cast<QHelpEvent*>(event)->globalPos());
        case QEvent::Leave:
            if (watched == hinted_)
                hide();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
            hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    explicit ApplicationHints(QObject* parent) : QObject(parent)
    {
        hideTimer_.setSingleShot(true);
        hideTimer_.setInterval(HintShowMs);
        connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { window_.reset(); });
    }
    ~ApplicationHints() override { window_.reset(); }

    // The hint of the widget or of its nearest enclosing widget that has one. A widget chain without
    // any is left to Qt (item views show their items' own tips).
    bool showHint(QWidget* widget, const QPoint& pointer)
    {
        QWidget* owner = widget;
        while (owner && owner->toolTip().isEmpty() && !owner->isWindow())
            owner = owner->parentWidget();
        if (!owner || owner->toolTip().isEmpty())
            return false;
        if (!window_)
            window_ = std::make_unique<TMyHint>();
        QPalette palette = window_->palette();
        palette.setColor(QPalette::Window, hintColor_);
        window_->setPalette(palette);
        window_->ActivateHint(window_->CalcHintRect(owner->toolTip(), pointer), owner->toolTip());
        hinted_ = widget;
        hideTimer_.start();
        return true;
    }

    void hide()
    {
        hideTimer_.stop();
        hinted_ = nullptr;
        if (window_)
            window_->hide();
    }

    std::unique_ptr<TMyHint> window_;
    QPointer<QWidget> hinted_;
    QTimer hideTimer_;
    QColor hintColor_;
};

// The colour of an active window's title bar: the desktop's selection colour stands in for it.
QColor activeCaptionColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

} // namespace

void TFormMain::ShowHint()
{
    StatusPanel->setText(QLatin1Char(' ') + applicationHint_);
}

void InstallApplicationStyle()
{
    ApplicationStyle::install();
}

void TFormMain::installHints()
{
    ApplicationHints::install(activeCaptionColor());
    hintEventBound_ = true;
}

bool TFormMain::event(QEvent* event)
{
    // Status tips are the application's hint: the control under the pointer or the highlighted
    // menu item. They reach the status panel only through ShowHint.
    if (event->type() == QEvent::StatusTip) {
        const QString hint = static_cast<QStatusTipEvent*>(event)->tip();
        if (hintEventBound_ && hint != applicationHint_) {
            applicationHint_ = hint;
            ShowHint();
        }
        return true;
    }
    return QMainWindow::event(event);
}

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
