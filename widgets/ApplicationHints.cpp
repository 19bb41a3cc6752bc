/*
 * Puts every tooltip of the application in one shared TMyHint window. An application-wide event
 * filter turns each ToolTip event into a hint taken from the nearest widget that has tooltip text.
 * It hides the hint on leave, click, key, wheel or window deactivation, or after HintShowMs. The
 * filter is made once and parented to the application, and the hint window is made on the first
 * hint.
 */
#include "widgets/ApplicationHints.h"

#include "widgets/ApplicationStyle.h"
#include "widgets/TMyHint.h"

#include <QApplication>
#include <QHelpEvent>

void ApplicationHints::install(const QColor& hintColor)
{
    // The static pointer keeps a single filter; later calls only replace the colour, which
    // showHint applies at each hint.
    static ApplicationHints* hints = nullptr;
    if (!hints) {
        hints = new ApplicationHints(qApp);
        qApp->installEventFilter(hints);
    }
    hints->hintColor_ = hintColor;
    ApplicationStyle::install();
    ApplicationStyle::useHintDelays();
}

bool ApplicationHints::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        // Returning true consumes the event so Qt shows no tooltip of its own; false leaves it to
        // Qt.
        return showHint(qobject_cast<QWidget*>(watched), static_cast<QHelpEvent*>(event)->globalPos());
    case QEvent::Leave:
        // Only leaving the widget that received the ToolTip event hides the hint.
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

ApplicationHints::ApplicationHints(QObject* parent) : QObject(parent)
{
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(ApplicationStyle::HintShowMs);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { hide(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { window_.reset(); });
}

ApplicationHints::~ApplicationHints()
{
    window_.reset();
}

// The hint of the widget or of its nearest enclosing widget that has one. A widget chain without any
// is left to Qt (item views show their items' own tips).
bool ApplicationHints::showHint(QWidget* widget, const QPoint& pointer)
{
    QWidget* owner = widget;
    // The climb stops at a window, so a hint is never taken from another top-level window.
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
    // The widget under the pointer is recorded, not owner, because Leave events arrive for that
    // widget.
    hinted_ = widget;
    // Restarted at each hint, so a new hint gets the full display time.
    hideTimer_.start();
    return true;
}

void ApplicationHints::hide()
{
    hideTimer_.stop();
    hinted_ = nullptr;
    if (window_)
        window_->hide();
}
