#include "platform/Tray.h"

#include "platform/Exception.h"
#include "platform/Service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>

namespace platform {

namespace {

// The notification area shows tips of at most this many characters.
constexpr int HintLength = 63;

class SystemTrayIconHandle : public TrayIconHandle {
public:
    explicit SystemTrayIconHandle(const TrayIconSettings& settings)
        : icon_(new QSystemTrayIcon), onDoubleClick_(settings.onDoubleClick)
    {
        icon_->setIcon(settings.icon);
        icon_->setToolTip(settings.hint.left(HintLength));
        icon_->setContextMenu(settings.popupMenu);
        QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                         [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
        icon_->show();
    }

    // The restore handler removes the icon from inside the icon's own click signal, so the icon
    // leaves the notification area at once but is deleted only once that signal has returned.
    ~SystemTrayIconHandle() override
    {
        icon_->disconnect();
        icon_->hide();
        icon_->deleteLater();
    }

private:
    void activated(QSystemTrayIcon::ActivationReason reason)
    {
        if (reason != QSystemTrayIcon::DoubleClick && !isSecondMiddleClick(reason))
            return;
        // A copy: the handler may remove the icon, and this handle with it.
        const std::function<void()> onDoubleClick = onDoubleClick_;
        onDoubleClick();
    }

    // The notification area reports a middle-button double click as two middle clicks.
    bool isSecondMiddleClick(QSystemTrayIcon::ActivationReason reason)
    {
        if (reason != QSystemTrayIcon::MiddleClick)
            return false;
        const bool second = lastMiddleClick_.isValid()
            && lastMiddleClick_.elapsed() <= QApplication::doubleClickInterval();
        if (second)
            lastMiddleClick_.invalidate();
        else
            lastMiddleClick_.start();
        return second;
    }

    QSystemTrayIcon* icon_;
    std::function<void()> onDoubleClick_;
    QElapsedTimer lastMiddleClick_;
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

TrayIcon::TrayIcon(QWidget* owner, const QIcon& icon, const QString& hint, QMenu* popupMenu,
                   std::function<void()> onRestore)
    : QObject(owner), owner_(owner), onRestore_(std::move(onRestore))
{
    settings_.icon = icon;
    settings_.hint = hint;
    settings_.popupMenu = popupMenu;
    settings_.onDoubleClick = [this] { restoreFromDoubleClick(); };
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::setActive(bool active)
{
    if (active && !handle_)
        handle_ = Service<Tray>::current().add(settings_);
    else if (!active)
        handle_.reset();
}

void TrayIcon::restoreFromDoubleClick()
{
    onRestore_();
    owner_->show();
    owner_->raise();
    owner_->activateWindow();
}

} // namespace platform
