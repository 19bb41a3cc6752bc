#pragma once

#include "app/AlertRules.h"
#include "app/ProgramPaths.h"

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class TrayIcon;
}

// What the alert rules do for a run: each alert becomes a desktop notification (without a
// notification service, the tray icon's own message; without the icon in the notification area,
// nothing but the state), plays alert.wav from the program folder when sounds are on and the file
// is there, and the link's state shows in the tray icon's picture and tip and goes out through
// stateChanged (the live chart's legend). An alert never shows an error box.
class AlertNotifier : public QObject {
    Q_OBJECT
public:
    // tray may be null (no notification area); paths outlive the notifier, and the program folder they
    // name when an alert fires holds alert.wav, if any.
    AlertNotifier(platform::TrayIcon* tray, const QIcon& appIcon, const ProgramPaths& paths, QObject* parent = nullptr);
    ~AlertNotifier() override;

    // A run towards host starts: the rules are read from the settings, the state is normal.
    void runStarted(const QString& host);
    // One pass of the run, sent at sentAt.
    void passDone(bool lost, std::uint32_t rttMs, const QDateTime& sentAt);

    LinkState state() const { return state_; }
    // "Echomir", or with the host and its state: "Echomir - host.example : liaison coupée".
    QString stateText() const;

    // The summary and body of an alert's notification.
    QString summary(const Alert& alert) const;
    QString body(const Alert& alert, const QDateTime& at) const;

signals:
    void stateChanged(LinkState state, const QString& text);

private:
    void notify(const Alert& alert, const QDateTime& at);
    void showState();

    platform::TrayIcon* tray_;
    QIcon appIcon_;
    const ProgramPaths& paths_;
    AlertSettings settings_;
    std::unique_ptr<AlertRules> rules_;
    QString host_;
    std::int64_t passes_ = 0;
    std::int64_t lost_ = 0;
    LinkState state_ = LinkState::Normal;
};

// The state as the live chart's legend says it: empty when the link is normal.
QString linkStateText(LinkState state);

// The program's icon with a mark for the state: none, an orange one (degraded), a red one (down).
QIcon stateIcon(const QIcon& appIcon, LinkState state);
