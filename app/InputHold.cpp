#include "app/InputHold.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QSessionManager>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

// What the window system delivers as the user's doing. Input reaches a window first (the desktop
// delivers it to a top-level window, which passes it on to the widget under the pointer or with the
// focus); a key that is a shortcut goes straight to its action instead. ShortcutOverride is no input:
// it only asks the focus widget whether it wants the key for itself.
bool isUserInput(const QObject& receiver, QEvent::Type type)
{
    switch (type) {
    case QEvent::Shortcut:
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Close:
        return receiver.isWindowType();
    default:
        return false;
    }
}

// A dialog opened while the input waits (an error to report) must be answerable, or whoever waits for
// its answer would wait for ever; the program's other windows are blocked by it anyway.
bool belongsToModalWindow(const QObject& receiver)
{
    const QWindow* modal = QGuiApplication::modalWindow();
    if (!modal)
        return false;
    if (receiver.isWindowType())
        return &receiver == modal;
    const auto* widget = qobject_cast<const QWidget*>(&receiver);
    return widget && widget->window()->windowHandle() == modal;
}

const char* const ViewOnlyInput = "echomirViewOnlyInput";

bool takesViewOnlyInput(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->property(ViewOnlyInput).toBool())
            return true;
    }
    return false;
}

// A copy that shares nothing with the event. Qt goes on updating the pointer's points of the events it
// has seen, which would carry a held click to wherever the pointer went since.
std::unique_ptr<QEvent> independentCopy(const QEvent& event)
{
    if (const auto* mouse = dynamic_cast<const QMouseEvent*>(&event)) {
        auto copy = std::make_unique<QMouseEvent>(mouse->type(), mouse->position(), mouse->scenePosition(),
                                                  mouse->globalPosition(), mouse->button(), mouse->buttons(),
                                                  mouse->modifiers(), mouse->pointingDevice());
        copy->setTimestamp(mouse->timestamp());
        return copy;
    }
    if (const auto* wheel = dynamic_cast<const QWheelEvent*>(&event)) {
        auto copy = std::make_unique<QWheelEvent>(wheel->position(), wheel->globalPosition(), wheel->pixelDelta(),
                                                  wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                                  wheel->phase(), wheel->inverted(), wheel->source(),
                                                  wheel->pointingDevice());
        copy->setTimestamp(wheel->timestamp());
        return copy;
    }
    return std::unique_ptr<QEvent>(event.clone());
}

} // namespace

InputHold::InputHold(const QWidget& window) : window_(window)
{
    QCoreApplication::instance()->installEventFilter(this);
    // The session manager asks before the session ends (logout, shutdown): the run stops as for a
    // close request, so that the session does not wait for the whole run.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this] { closeRequested_ = true; });
}

InputHold::~InputHold()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // Posted, so that each is handled by the event loop once the run has returned to it.
    for (auto& [receiver, event] : held_) {
        if (receiver)
            QCoreApplication::postEvent(receiver, event.release());
    }
}

void InputHold::letThrough(QWidget& widget)
{
    widget.setProperty(ViewOnlyInput, true);
}

void InputHold::discard()
{
    held_.clear();
}

bool InputHold::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the run's window waits for the end of the pass, whether the desktop asks for it or a
    // command that is no window input (the tray icon's menu, which the desktop shows for us).
    if (event->type() == QEvent::Close && (watched == window_.windowHandle() || watched == &window_)) {
        closeRequested_ = true;
        return true;
    }
    if (!isUserInput(*watched, event->type()) || belongsToModalWindow(*watched) || isForViewOnly(*watched, *event))
        return false;
    // Of the pointer's moves in a row only the last counts, so that moving the mouse over the window
    // during a long run does not pile up.
    if (event->type() == QEvent::MouseMove && !held_.empty() && held_.back().first == watched
        && held_.back().second->type() == QEvent::MouseMove)
        held_.pop_back();
    held_.emplace_back(watched, independentCopy(*event));
    return true;
}

// Keys go to the focus widget; the pointer's input to the widget under it, or, from a press on to its
// release, to the widget the press went to.
bool InputHold::isForViewOnly(const QObject& receiver, const QEvent& event)
{
    if (&receiver != window_.windowHandle())
        return false;
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return takesViewOnlyInput(QApplication::focusWidget());
    case QEvent::Wheel:
        return takesViewOnlyInput(window_.childAt(static_cast<const QWheelEvent&>(event).position().toPoint()));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        viewOnlyPress_ = takesViewOnlyInput(window_.childAt(static_cast<const QMouseEvent&>(event).position().toPoint()));
        return viewOnlyPress_;
    case QEvent::MouseMove:
        return viewOnlyPress_
            || (!static_cast<const QMouseEvent&>(event).buttons()
                && takesViewOnlyInput(window_.childAt(static_cast<const QMouseEvent&>(event).position().toPoint())));
    case QEvent::MouseButtonRelease: {
        const bool pressed = viewOnlyPress_;
        viewOnlyPress_ = false;
        return pressed;
    }
    default:
        return false;
    }
}
