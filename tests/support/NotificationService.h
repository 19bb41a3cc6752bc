#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The freedesktop notification service as a test plays it on a bus of its own: it owns the service's
// name there and keeps every Notify call with its arguments.
class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    // Connects to the bus at address and takes the service's name; false when it cannot.
    bool start(const QString& address);
    ~NotificationService() override;

    QList<Call> calls;

public Q_SLOTS:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expire_timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);

private:
    QString connectionName_;
};

// The urgency byte of a call's hints (0 low, 1 normal, 2 critical), -1 without one.
int urgencyOf(const NotificationService::Call& call);
