#include "platform/Tray.h"

#include "platform/Exception.h"
#include "platform/Service.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <utility>

namespace platform {

namespace {

// The notification area shows tips of at most this many characters.
constexpr int HintLength = 63;
// How long the notification area shows a message (QSystemTrayIcon's own time); an icon placed only
// for a message stays as long.
constexpr int MessageShownMs = 10000;

class SystemTrayIconHandle : public TrayIconHandle {
public:
    explicit SystemTrayIconHandle(const TrayIconSettings& settings)
        : icon_(new QSystemTrayIcon), watcher_(new TrayIconWatcher(settings.onDoubleClick))
    {
        icon_->setIcon(settings.icon);
        icon_->setToolTip(settings.hint.left(HintLength));
        icon_->setContextMenu(settings.popupMenu);
        QObject::connect(icon_, &QSystemTrayIcon::activated, watcher_, &TrayIconWatcher::activated);
        qApp->installEventFilter(watcher_);
        icon_->show();
    }

    void update(const QIcon& icon, const QString& hint) override
    {
        icon_->setIcon(icon);
        icon_->setToolTip(hint.left(HintLength));
    }

    void showMessage(const QString& title, const QString& body, bool critical) override
    {
        icon_->showMessage(title, body, critical ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information);
    }

    // The restore handler removes the icon while the watcher's own call is running, so the icon leaves
    // the notification area at once but the objects are deleted only once that call has returned.
    ~SystemTrayIconHandle() override
    {
        qApp->removeEventFilter(watcher_);
        icon_->disconnect();
        icon_->hide();
        icon_->deleteLater();
        watcher_->deleteLater();
    }

private:
    QSystemTrayIcon* icon_;
    TrayIconWatcher* watcher_;
};

class SystemTray : public Tray {
public:
    std::unique_ptr<TrayIconHandle> add(const TrayIconSettings& settings) override
    {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            throw Exception(trayRefusedText());
        return std::make_unique<SystemTrayIconHandle>(settings);
    }
};

} // namespace

template <>
Tray& realService<Tray>()
{
    static SystemTray tray;
    return tray;
}

QString trayRefusedText()
{
    return QStringLiteral("Impossible d'ajouter l'icône dans la zone de notification");
}

TrayIconWatcher::TrayIconWatcher(std::function<void()> onDoubleClick) : onDoubleClick_(std::move(onDoubleClick)) {}

void TrayIconWatcher::activated(QSystemTrayIcon::ActivationReason reason)
{
    // A click that the icon's own widget took is an X11 notification area's; without one, the click
    // came from a StatusNotifierItem host, whose Activate is the icon's main command.
    const bool clickOnIconWidget = std::exchange(pressOnIconWidget_, false);
    if (reason == QSystemTrayIcon::Context)
        menuOpenedByClick_.start();
    if (reason == QSystemTrayIcon::DoubleClick || isSecondMiddleClick(reason)
        || (reason == QSystemTrayIcon::Trigger && !clickOnIconWidget))
        doubleClicked();
}

bool TrayIconWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Qt names the icon's own widget so (X11).
    const bool onIcon = watched->isWidgetType() && watched->objectName() == QLatin1String("QSystemTrayIconSys");
    if (event->type() == QEvent::ToolTip && onIcon) {
        // Not the application's hint window, installed before this watcher: it would open under the
        // pointer at the screen's edge, which leaves the icon and so closes the hint at once.
        auto* icon = static_cast<QWidget*>(watched);
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), icon->toolTip(), icon);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && onIcon)
        pressOnIconWidget_ = true;
    if (event->type() != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    // The left button's double click comes as an activation already.
    if (onIcon && button != Qt::LeftButton) {
        doubleClicked();
    } else if (auto* menu = qobject_cast<QMenu*>(watched);
               menu && button == Qt::RightButton && isWithinDoubleClick(menuOpenedByClick_)) {
        // The first press of a right double click opened the icon's menu, which takes the second one.
        menuOpenedByClick_.invalidate();
        menu->close();
        doubleClicked();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TrayIconWatcher::isWithinDoubleClick(const QElapsedTimer& firstClick)
{
    return firstClick.isValid() && firstClick.elapsed() <= QApplication::doubleClickInterval();
}

// A notification area that reports each middle click on its own (a StatusNotifierItem host) shows a
// double click as two middle clicks.
bool TrayIconWatcher::isSecondMiddleClick(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::MiddleClick)
        return false;
    const bool second = isWithinDoubleClick(lastMiddleClick_);
    if (second)
        lastMiddleClick_.invalidate();
    else
        lastMiddleClick_.start();
    return second;
}

void TrayIconWatcher::doubleClicked()
{
    // From the event loop: the handler removes the icon, and Qt deletes the icon's widget with it,
    // which must not happen while that widget is still handling the click.
    QTimer::singleShot(0, this, onDoubleClick_);
}

TrayIcon::TrayIcon(QWidget* owner, const QIcon& icon, const QString& hint, QMenu* popupMenu,
                   std::function<void()> onRestore)
    : QObject(owner), owner_(owner), onRestore_(std::move(onRestore))
{
    settings_.icon = icon;
    settings_.hint = hint;
    settings_.popupMenu = popupMenu;
    settings_.onDoubleClick = [this] { restoreFromDoubleClick(); };
    messageEnd_.setSingleShot(true);
    messageEnd_.setInterval(MessageShownMs);
    connect(&messageEnd_, &QTimer::timeout, this, [this] { messageHandle_.reset(); });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setActive(bool active)
{
    if (active && !handle_) {
        handle_ = messageHandle_ ? std::move(messageHandle_) : Service<Tray>::current().add(settings_);
        messageEnd_.stop();
    } else if (!active) {
        handle_.reset();
    }
}

void TrayIcon::setLook(const QIcon& icon, const QString& hint)
{
    settings_.icon = icon;
    settings_.hint = hint;
    for (TrayIconHandle* shown : {handle_.get(), messageHandle_.get()})
        if (shown)
            shown->update(icon, hint);
}

bool TrayIcon::showMessage(const QString& title, const QString& body, bool critical)
{
    if (!handle_ && !messageHandle_) {
        try {
            messageHandle_ = Service<Tray>::current().add(settings_);
        } catch (const Exception&) {
            return false; // no notification area
        }
    }
    if (!handle_)
        messageEnd_.start();
    (handle_ ? handle_ : messageHandle_)->showMessage(title, body, critical);
    return true;
}

void TrayIcon::restoreFromDoubleClick()
{
    onRestore_();
    owner_->show();
    owner_->raise();
    owner_->activateWindow();
}

} // namespace platform
