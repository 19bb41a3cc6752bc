/*
 * Gathers the state changes of watched hosts into few notices. add merges each change into
 * gathered_, keeping one entry per host, and opens the window at the first change. dueAtMs tells
 * when the window closes, and due turns its contents into notices by kind, using kindOf to drop
 * non-changes and hostList and noticeText to word them.
 */
#include "monitor/WatchNotices.h"

#include <QStringList>

namespace {

constexpr int NamedHosts = 3;

std::optional<WatchNotice::Kind> kindOf(const WatchChange& change)
{
    // A merged change is judged only by its two ends: Up, then Down, then Up again counts as Up to
    // Up and gives nothing.
    if (change.from == change.to)
        return std::nullopt;
    switch (change.to) {
    case WatchState::Down:
        return WatchNotice::Kind::Down;
    case WatchState::Degraded:
        return WatchNotice::Kind::Degraded;
    case WatchState::Up:
        // A host's first answer, or after a pause, is no news.
        if (change.from == WatchState::Down || change.from == WatchState::Degraded)
            return WatchNotice::Kind::Up;
        return std::nullopt;
    case WatchState::Waiting:
    case WatchState::Paused:
        return std::nullopt;
    }
    // This is reached only for a value outside the listed states.
    return std::nullopt;
}

// "a", "a et b", "a, b et c", "a, b, c et 2 autres".
QString hostList(const QStringList& hosts)
{
    // Six hosts give the first three names and " et 3 autres"; exactly one extra host takes the
    // singular " et 1 autre".
    if (hosts.size() > NamedHosts) {
        const qsizetype others = hosts.size() - NamedHosts;
        return hosts.first(NamedHosts).join(QStringLiteral(", "))
            + (others == 1 ? QStringLiteral(" et 1 autre") : QStringLiteral(" et %1 autres").arg(others));
    }
    if (hosts.size() == 1)
        return hosts.front();
    return hosts.first(hosts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" et ") + hosts.back();
}

QString noticeText(WatchNotice::Kind kind, const QStringList& hosts)
{
    const bool one = hosts.size() == 1;
    QString what;
    switch (kind) {
    case WatchNotice::Kind::Down:
        what = one ? QStringLiteral("hôte coupé") : QStringLiteral("hôtes coupés");
        break;
    case WatchNotice::Kind::Degraded:
        what = one ? QStringLiteral("hôte dégradé") : QStringLiteral("hôtes dégradés");
        break;
    case WatchNotice::Kind::Up:
        what = one ? QStringLiteral("hôte rétabli") : QStringLiteral("hôtes rétablis");
        break;
    case WatchNotice::Kind::NetworkDown:
        break;
    }
    // NetworkDown leaves the word empty, but due never words that kind through this function.
    return QStringLiteral("%1 %2 : %3").arg(hosts.size()).arg(what, hostList(hosts));
}

} // namespace

void WatchNotices::add(const WatchChange& change)
{
    // The window opens at the first change and stays there; later changes do not push it back.
    if (gathered_.empty())
        firstAtMs_ = change.atMs;
    for (WatchChange& known : gathered_) {
        if (known.host == change.host) {
            known.to = change.to;
            known.atMs = change.atMs;
            return;
        }
    }
    gathered_.push_back(change);
}

std::optional<std::int64_t> WatchNotices::dueAtMs() const
{
    if (gathered_.empty())
        return std::nullopt;
    return firstAtMs_ + GatheringMs;
}

std::vector<WatchNotice> WatchNotices::due(std::int64_t nowMs, int watchedHosts, int downHosts)
{
    // For example, changes at 1000 ms and 2500 ms are both given together at 3000 ms.
    if (gathered_.empty() || nowMs < firstAtMs_ + GatheringMs)
        return {};
    QStringList down, degraded, up;
    for (const WatchChange& change : gathered_) {
        const auto kind = kindOf(change);
        if (kind == WatchNotice::Kind::Down)
            down << change.host;
        else if (kind == WatchNotice::Kind::Degraded)
            degraded << change.host;
        else if (kind == WatchNotice::Kind::Up)
            up << change.host;
    }
    // The window is emptied even when no change gave a notice, so the next change opens a fresh
    // one.
    gathered_.clear();

    std::vector<WatchNotice> notices;
    // One host alone says nothing of the network.
    if (!down.isEmpty() && watchedHosts > 1 && downHosts == watchedHosts) {
        // This single notice replaces the per-kind ones, so degraded and back-up hosts from the
        // same window are not reported.
        notices.push_back({WatchNotice::Kind::NetworkDown,
                           QStringLiteral("Réseau local coupé : aucun des %1 hôtes surveillés ne répond")
                               .arg(watchedHosts)});
        return notices;
    }
    // Notices come in a fixed order: down, then degraded, then back up.
    if (!down.isEmpty())
        notices.push_back({WatchNotice::Kind::Down, noticeText(WatchNotice::Kind::Down, down)});
    if (!degraded.isEmpty())
        notices.push_back({WatchNotice::Kind::Degraded, noticeText(WatchNotice::Kind::Degraded, degraded)});
    if (!up.isEmpty())
        notices.push_back({WatchNotice::Kind::Up, noticeText(WatchNotice::Kind::Up, up)});
    return notices;
}
