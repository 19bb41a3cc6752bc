#pragma once

#include "monitor/WatchTarget.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A change of state of a watched host, as the many-hosts window sees it.
struct WatchChange {
    QString host;
    WatchState from;
    WatchState to;
    std::int64_t atMs; // monotonic
};

struct WatchNotice {
    enum class Kind { Down, Degraded, Up, NetworkDown };
    Kind kind;
    QString text; // "5 hôtes coupés : a, b, c et 2 autres"

    bool operator==(const WatchNotice&) const = default;
};

// Gathers the changes of many hosts into few notifications: the changes made within 2 s of the first
// one become one notification per kind (down, degraded, back up), which names the hosts. A host that
// changes more than once counts by its state before the first change and after the last; coming back
// to where it was is no change. Waiting and pausing are not notified, nor a host's first answer. When
// every watched host is down, one notification says that the station has lost its network.
// Changes come in time order, and due() is asked at dueAtMs() or soon after, before the next change.
class WatchNotices {
public:
    static constexpr std::int64_t GatheringMs = 2000;

    void add(const WatchChange& change);
    // When due() has notices to give, or nothing while no change is waiting.
    std::optional<std::int64_t> dueAtMs() const;
    // The notices of the gathering that is complete at nowMs. watchedHosts: the hosts being watched
    // (not paused), downHosts: those of them that are down now.
    std::vector<WatchNotice> due(std::int64_t nowMs, int watchedHosts, int downHosts);

private:
    std::vector<WatchChange> gathered_; // one per host, from its first state to its latest
    std::int64_t firstAtMs_ = 0;
};
