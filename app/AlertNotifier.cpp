/*
 * Turns a watched target's alerts into desktop notifications, and its link state into the tray
 * icon's look and the stateChanged signal. runStarted must come before passDone, because it stores
 * the settings that summary words its texts with. passDone hands each alert to notify, which for
 * each host either starts a new notification or updates the one kept in notifications_. send and
 * answered then let at most one call per host reach the notification service at a time.
 */
#include "app/AlertNotifier.h"

#include "app/RunRoutines.h"
#include "platform/Notifications.h"
#include "platform/Service.h"
#include "platform/Tray.h"
#include "records/Outage.h"
#include "settings/UnitReg.h"

#include <QPainter>
#include <QPointer>

namespace {

constexpr int NotificationIconSize = 64;
// A host's alerts within this time of its latest new notification update that one.
constexpr int GatherSeconds = 30;

// count followed by the noun, plural from 2 on.
QString counted(std::int64_t count, const QString& one, const QString& many)
{
    // Zero takes the singular too: counted(1, ...) gives "1 passe", counted(0, ...) "0 passe",
    // counted(3, ...) "3 passes".
    return QStringLiteral("%1 %2").arg(count).arg(count > 1 ? many : one);
}

QString passesText(std::int64_t first, std::int64_t last)
{
    // Passes 12 and 15 give "Passes 12 à 15"; an alert covering one pass gives "Passe 12".
    return first == last ? QStringLiteral("Passe %1").arg(first) : QStringLiteral("Passes %1 à %2").arg(first).arg(last);
}

QString percentText(double percent)
{
    // One decimal, a comma, and a no-break space before the sign: 12.34 gives "12,3 %".
    return QString::number(percent, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral("\u00a0%");
}

bool soundsOn()
{
    try {
        return ReadRegString(HKEY_CURRENT_USER_ROOT, EchomirKey, QStringLiteral("sound")) == QLatin1String("1");
    } catch (...) {
        return false; // a value of another type: no sound, and no error box for an alert
    }
}

} // namespace

AlertNotifier::AlertNotifier(const WatchedTarget& target, platform::TrayIcon* tray, const QIcon& appIcon,
                             const ProgramPaths& paths, QObject* parent)
    : QObject(parent), target_(target), tray_(tray), appIcon_(appIcon), paths_(paths)
{
}

AlertNotifier::~AlertNotifier() = default;

void AlertNotifier::runStarted(const AlertSettings& settings)
{
    // summary reads settings_ for its rule texts, so a run's settings must be here before its
    // first passDone.
    settings_ = settings;
    state_ = target_.state();
    // Shown even when the state equals the last run's, so the tray and legend start each run
    // afresh.
    showState();
}

void AlertNotifier::passDone(const std::vector<Alert>& alerts, const QDateTime& sentAt)
{
    for (const Alert& alert : alerts)
        notify(alert, sentAt);
    // state_ changes only here and in runStarted, so the tray and the signal get one update per
    // change of state, not one per pass.
    if (target_.state() != state_) {
        state_ = target_.state();
        showState();
    }
    if (!alerts.empty() && soundsOn())
        PlayAlertSound(paths_.ProgramFolder);
}

QString AlertNotifier::stateText() const
{
    switch (state_) {
    case LinkState::Normal:
        break;
    case LinkState::Degraded:
        return QStringLiteral("Echomir - %1 : liaison dégradée").arg(target_.host());
    case LinkState::Down:
        return QStringLiteral("Echomir - %1 : liaison coupée").arg(target_.host());
    }
    return QStringLiteral("Echomir");
}

QString AlertNotifier::summary(const Alert& alert) const
{
    // A recovery is worded by its outage's length, whatever rule raised the alert.
    if (alert.recovery)
        return QStringLiteral("%1 : rétabli après %2").arg(target_.host(), durationText(alert.durationMs));
    switch (alert.rule) {
    case AlertRule::LossRun:
        return QStringLiteral("%1 : %2")
            .arg(target_.host(), counted(settings_.lossRun, QStringLiteral("perte consécutive"), QStringLiteral("pertes consécutives")));
    case AlertRule::LossRate:
        // A window of 10 gives "les 10 dernières passes", and a window of 1 gives "la dernière
        // passe".
        return QStringLiteral("%1 : perte de %2 sur %3")
            .arg(target_.host(), percentText(alert.lossPercent),
                 settings_.lossRateWindow > 1
                     ? QStringLiteral("les %1 dernières passes").arg(settings_.lossRateWindow)
                     : QStringLiteral("la dernière passe"));
    case AlertRule::Slow:
        // With slowMs 200 and slowPasses 3 this gives "host : RTT >= 200 ms pendant 3 passes".
        return QStringLiteral("%1 : RTT >= %2 ms pendant %3")
            .arg(target_.host())
            .arg(settings_.slowMs)
            .arg(counted(settings_.slowPasses, QStringLiteral("passe"), QStringLiteral("passes")));
    }
    return {};
}

QString AlertNotifier::body(const Alert& alert, const QDateTime& at) const
{
    // The figures are the whole run's, not the alert's: sent 50 and received 47 end the body with
    // "(3 sur 50 passes)", and no loss figure yet shows 0,0 %.
    const RecordStats figures = target_.figures();
    return QStringLiteral("%1, %2\nPerte du test : %3 (%4 sur %5)")
        .arg(passesText(alert.firstPass, alert.pass), at.toString(QStringLiteral("HH:mm:ss")),
             percentText(figures.lossPercent.value_or(0)))
        .arg(figures.sent - figures.received)
        .arg(counted(figures.sent, QStringLiteral("passe"), QStringLiteral("passes")));
}

void AlertNotifier::notify(const Alert& alert, const QDateTime& at)
{
    HostNotification& latest = notifications_[target_.host()];
    // A recovery always joins the host's open notification, while an alert joins only before newAt
    // plus 30 s. With newAt at 10:00:00, an alert at 10:00:29 updates it and one at 10:00:30
    // starts anew.
    const bool gathered = latest.alerts > 0 && (alert.recovery || at < latest.newAt.addSecs(GatherSeconds));
    if (!gathered) {
        // The fresh entry has id 0, so the service shows a new notification, and a new serial, so
        // answered ignores late answers for the old one.
        latest = HostNotification();
        latest.serial = ++notificationsMade_;
        latest.newAt = at;
    }
    if (!alert.recovery)
        ++latest.alerts;
    platform::DesktopNotification notification;
    notification.summary = summary(alert);
    notification.body = body(alert, at);
    if (latest.alerts > 1)
        notification.body += QStringLiteral("\n%1 alertes depuis %2")
                                 .arg(latest.alerts)
                                 .arg(latest.newAt.toString(QStringLiteral("HH:mm:ss")));
    notification.critical = !alert.recovery;
    notification.icon = appIcon_.pixmap(NotificationIconSize).toImage();
    send(target_.host(), notification);
}

// One call at a time for a notification: an update needs the number the service gave it, so it waits
// for the answer to the call before; of the updates that come meanwhile, the latest is sent.
void AlertNotifier::send(const QString& host, const platform::DesktopNotification& notification)
{
    HostNotification& latest = notifications_[host];
    if (latest.waiting) {
        latest.next = notification;
        return;
    }
    latest.waiting = true;
    // Captured so that answered can tell whether the entry still holds this notification when the
    // answer comes.
    const std::uint64_t serial = latest.serial;
    // The answer comes later; the tray icon may be gone by then.
    QPointer<AlertNotifier> self(this);
    // The first callback brings the service's id for the notification. The second shows it as the
    // tray icon's message instead, when there is a tray, and answers with no id, so the entry
    // keeps its id.
    platform::Service<platform::Notifications>::current().notify(
        notification, latest.id,
        [self, host, serial](std::uint32_t id) {
            if (self)
                self->answered(host, serial, id);
        },
        [self, host, serial, notification] {
            if (!self)
                return;
            if (self->tray_)
                self->tray_->showMessage(notification.summary, notification.body, notification.critical);
            self->answered(host, serial, std::nullopt);
        });
}

void AlertNotifier::answered(const QString& host, std::uint64_t serial, std::optional<std::uint32_t> id)
{
    // find, not operator[], so a late answer never creates an entry.
    const auto latest = notifications_.find(host);
    if (latest == notifications_.end() || latest->serial != serial)
        return; // a newer notification has taken its place
    if (id)
        latest->id = *id;
    latest->waiting = false;
    if (latest->next) {
        // Copied before reset, and reset before send, so send finds nothing queued and, with
        // waiting now false, calls the service with it.
        const platform::DesktopNotification next = *latest->next;
        latest->next.reset();
        send(host, next);
    }
}

void AlertNotifier::showState()
{
    if (tray_)
        tray_->setLook(stateIcon(appIcon_, state_), stateText());
    emit stateChanged(state_, stateText());
}

QString linkStateText(LinkState state)
{
    switch (state) {
    case LinkState::Normal:
        break;
    case LinkState::Degraded:
        return QStringLiteral("Liaison dégradée");
    case LinkState::Down:
        return QStringLiteral("Liaison coupée");
    }
    return {};
}

QIcon stateIcon(const QIcon& appIcon, LinkState state)
{
    if (state == LinkState::Normal)
        return appIcon;
    const QColor mark = state == LinkState::Down ? QColor(0xd0, 0x1c, 0x1c) : QColor(0xf0, 0x8c, 0x00);
    QIcon marked;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap picture = appIcon.pixmap(size);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // The mark sits in the bottom-right corner and spans 55% of the side: at 32 px it is a
        // 17.6 px disc from 14.4 to 32, outlined 2 px wide.
        const double diameter = size * 0.55;
        const QRectF dot(size - diameter, size - diameter, diameter, diameter);
        painter.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
        painter.setBrush(mark);
        painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
        if (state == LinkState::Down) {
            // A bar across the red mark, so that the two states differ without colour too.
            painter.setPen(QPen(Qt::white, std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap));
            // The bar spans the middle 44% of the disc, at its centre height.
            painter.drawLine(QPointF(dot.left() + diameter * 0.28, dot.center().y()),
                             QPointF(dot.right() - diameter * 0.28, dot.center().y()));
        }
        painter.end();
        marked.addPixmap(picture);
    }
    return marked;
}
