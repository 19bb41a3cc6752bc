/*
 * Hands a desktop notification to the freedesktop notification service on the session bus without
 * waiting, and reports the outcome through one of two callbacks. The icon travels as an
 * "image-data" hint, marshalled as raw RGBA through a D-Bus type registered on the first call. A
 * pending-call watcher takes the reply: its number goes to shown, while an error or a timeout goes
 * to unanswered. The program's instance is a function-local static.
 */
#include "platform/Notifications.h"

#include "platform/Service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

namespace {

// The notification's "image-data" hint: raw RGBA pixels, in the layout the freedesktop notification service reads.
struct NotificationImage {
    QImage pixels;
};

QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& image)
{
    // Converting to RGBA8888 makes the bytes match the fields sent: alpha present, 8 bits per
    // sample, 4 channels. The row stride comes from bytesPerLine, so padded rows are still
    // described correctly.
    const QImage rgba = image.pixels.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), int(rgba.sizeInBytes()));
    argument.endStructure();
    return argument;
}

// Only here because D-Bus type registration needs both operators; the hint is only ever sent.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage&)
{
    return argument; // never read
}

} // namespace

Q_DECLARE_METATYPE(NotificationImage)

namespace platform {

namespace {

// A service that does not answer within this time is taken for none.
constexpr int AnswerTimeoutMs = 5000;
constexpr unsigned char UrgencyNormal = 1;
constexpr unsigned char UrgencyCritical = 2;

class SessionBusNotifications : public Notifications {
public:
    void notify(const DesktopNotification& notification, std::uint32_t replacesId,
                std::function<void(std::uint32_t id)> shown, std::function<void()> unanswered) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            // A zero-time timer defers the callback, so unanswered runs from the event loop, as
            // the interface promises, even when there is no bus.
            QTimer::singleShot(0, std::move(unanswered));
            return;
        }
        static const QMetaType registered = qDBusRegisterMetaType<NotificationImage>();
        Q_UNUSED(registered);
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"),
                     QVariant::fromValue(notification.critical ? UrgencyCritical : UrgencyNormal));
        hints.insert(QStringLiteral("desktop-entry"), NotificationsDesktopEntry);
        if (!notification.icon.isNull())
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(NotificationImage{notification.icon}));
        QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath,
                                                           NotificationsService, QStringLiteral("Notify"));
        // An empty actions list; an expire timeout of -1 leaves the display time to the service.
        call << NotificationsAppName << uint(replacesId) << NotificationsDesktopEntry << notification.summary << notification.body
             << QStringList() << hints << -1;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, AnswerTimeoutMs));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [shown = std::move(shown), unanswered = std::move(unanswered)](QDBusPendingCallWatcher* finished) {
                             const QDBusPendingReply<uint> reply = *finished;
                             if (reply.isError())
                                 unanswered();
                             else
                                 shown(reply.value());
                             // The watcher is still inside its own signal, so it is deleted later
                             // rather than now.
                             finished->deleteLater();
                         });
    }
};

} // namespace

template <>
Notifications& realService<Notifications>()
{
    static SessionBusNotifications notifications;
    return notifications;
}

} // namespace platform
