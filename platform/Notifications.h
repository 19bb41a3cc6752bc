#pragma once

#include <QImage>
#include <QString>

#include <functional>

// Desktop notifications: the freedesktop notification service on the session bus.
namespace platform {

struct DesktopNotification {
    QString summary;
    QString body;
    bool critical = false; // urgency critical, else normal
    QImage icon;           // the application's icon, sent as the notification's image
};

class Notifications {
public:
    virtual ~Notifications() = default;
    // Hands the notification to the service without waiting for it. unanswered runs later, from the
    // event loop, when no service took it (none on the bus, no bus, an error or no answer in time).
    virtual void notify(const DesktopNotification& notification, std::function<void()> unanswered) = 0;
};

// The service's well-known name, object and interface.
inline const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// The name the program gives itself and its desktop entry.
inline const QString NotificationsAppName = QStringLiteral("Echomir");
inline const QString NotificationsDesktopEntry = QStringLiteral("example.ambrevo.Echomir");

} // namespace platform
