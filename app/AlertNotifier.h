#pragma once

#include "app/ProgramPaths.h"
#include "monitor/WatchedTarget.h"
#include "platform/Notifications.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
class TrayIcon;
}

// What the alert rules of a watched target do: each alert goes to a desktop notification (without a
// notification service, the tray icon's own message; without the icon in the notification area,
// nothing but the state), plays alert.wav from the program folder when sounds are on and the file
// is there, and the link's state shows in the tray icon's picture and tip and goes out through
// stateChanged (the live chart's legend). An alert never shows an error box. A host has at most one
// new notification in 30 s: the alerts that follow within that time, and the recovery from an outage
// whenever it comes, update that notification in place.
class AlertNotifier : public QObject {
    Q_OBJECT
public:
    // tray may be null (no notification area); target and paths outlive the notifier, and the program
    // folder they name when an alert fires holds alert.wav, if any.
    AlertNotifier(const WatchedTarget& target, platform::TrayIcon* tray, const QIcon& appIcon, const ProgramPaths& paths,
                  QObject* parent = nullptr);
    ~AlertNotifier() override;

    // The target has started a run under these rules: the state is normal.
    void runStarted(const AlertSettings& settings);
    // The alerts that the target's latest pass fired, its echo sent at sentAt.
    void passDone(const std::vector<Alert>& alerts, const QDateTime& sentAt);

    LinkState state() const { return state_; }
    // "Echomir", or with the host and its state: "Echomir - host.example : liaison coupée".
    QString stateText() const;

    // The summary and body of an alert's notification.
    QString summary(const Alert& alert) const;
    QString body(const Alert& alert, const QDateTime& at) const;

signals:
    void stateChanged(LinkState state, const QString& text);

private:
    // A host's latest notification.
    struct HostNotification {
        std::uint64_t serial = 0; // which one of the host's notifications this is
        QDateTime newAt;          // when it was new
        int alerts = 0;           // the alerts it gathers, recoveries aside
        std::uint32_t id = 0;     // the service's number for it; 0 until the service has shown it
        bool waiting = false;     // the service has not answered the latest call for it yet
        std::optional<platform::DesktopNotification> next; // the update that waits for that answer
    };

    void notify(const Alert& alert, const QDateTime& at);
    void send(const QString& host, const platform::DesktopNotification& notification);
    void answered(const QString& host, std::uint64_t serial, std::optional<std::uint32_t> id);
    void showState();

    const WatchedTarget& target_;
    platform::TrayIcon* tray_;
    QIcon appIcon_;
    const ProgramPaths& paths_;
    AlertSettings settings_;
    LinkState state_ = LinkState::Normal;
    QHash<QString, HostNotification> notifications_;
    std::uint64_t notificationsMade_ = 0;
};

// The state as the live chart's legend says it: empty when the link is normal.
QString linkStateText(LinkState state);

// The program's icon with a mark for the state: none, an orange one (degraded), a red one (down).
QIcon stateIcon(const QIcon& appIcon, LinkState state);
