#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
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
    // Hands the notification to the service without waiting for it, in place of the one the service
    // numbered replacesId (0: a new one). Later, from the event loop, shown runs with the number the
    // service gave it, or unanswered runs when no service took it (none on the bus, no bus, an error or
    // no answer in time).
    virtual void notify(const DesktopNotification& notification, std::uint32_t replacesId,
                        std::function<void(std::uint32_t id)> shown, std::function<void()> unanswered) = 0;
};

// The service's well-known name, object and interface.
inline const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
inline const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// The name the program gives itself and its desktop entry.
inline const QString NotificationsAppName = QStringLiteral("Echomir");
inline const QString NotificationsDesktopEntry = QStringLiteral("example.ambrevo.Echomir");

} // namespace platform
