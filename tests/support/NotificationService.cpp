/*
 * Stands in for the desktop notification server on a bus of the test's own: start connects under a
 * fixed connection name, exports this object's slots at the standard path and claims the service
 * name, and Notify keeps every call for the test to inspect. The destructor drops the named
 * connection, which also gives up the service name it held.
 */
#include "support/NotificationService.h"

#include <QDBusConnectionInterface>

// Stops at the first step that fails; connectionName_ is set before connecting, so the destructor
// disconnects even after a failed start.
bool NotificationService::start(const QString& address)
{
    connectionName_ = QStringLiteral("notification-service");
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    // ExportAllSlots publishes the public slots as methods of the interface named by Q_CLASSINFO.
    return bus.isConnected()
        && bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

NotificationService::~NotificationService()
{
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
}

// With replaces_id 0 the third call returns 3; a call with replaces_id 7 returns 7.
uint NotificationService::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                 const QString& summary, const QString& body, const QStringList& actions,
                                 const QVariantMap& hints, int expire_timeout)
{
    calls.append({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout});
    // A notification replaced in place keeps its number; a new one is numbered by its call.
    return replaces_id != 0 ? replaces_id : uint(calls.size());
}

QStringList NotificationService::GetCapabilities()
{
    return {QStringLiteral("body")};
}

// QtDBus sends the reference parameters back as further return values after the returned name.
QString NotificationService::GetServerInformation(QString& vendor, QString& version, QString& spec_version)
{
    vendor = QStringLiteral("Echomir tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("recorder");
}

// The hint is read as an int whatever integer type it came in; a value that does not convert gives
// 0.
int urgencyOf(const NotificationService::Call& call)
{
    const QVariant urgency = call.hints.value(QStringLiteral("urgency"));
    return urgency.isValid() ? urgency.toInt() : -1;
}
