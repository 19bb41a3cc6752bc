#pragma once

#include "monitor/HopTable.h"

#include <QString>

#include <cstdint>
#include <vector>

// What the hop table says of a hop's loss, checked against the hops after it rather than explained.
enum class HopVerdict {
    None,
    NoAnswer,       // the hop never answered: silent, not lossy
    LossStartsHere, // the loss that reaches the destination starts at this hop
    LimitedReplies, // the hop answers less often than a hop after it: its loss does not go further
};

namespace hopverdict {
// Chosen over seeded simulations of paths of 100 rounds with a direct ping every 5 rounds: a link
// losing 10 % is found at the hop after it in 99 % of runs, and a rate-limited hop before a clean
// destination is never taken for the cause.
constexpr double SignificanceLevel = 0.01;
constexpr double CleanShare = 0.2;
constexpr double LimitedShare = 0.5;
constexpr std::int64_t MinLostAtDestination = 3;
} // namespace hopverdict

// The verdict on each row of a path, in the rows' order. Loss here is the share of unanswered probes;
// "significantly fewer" is a one-sided Fisher exact test at the SignificanceLevel.
//
// Loss starts at a hop only when the destination lost at least MinLostAtDestination probes. From the
// destination back, a hop carries the loss when it lost probes itself and neither its probes nor its
// direct pings lost clearly fewer than the destination's probes: significantly fewer, and at most
// CleanShare of the destination's share. Hops that never answer are passed over. The loss starts at
// the earliest hop of that unbroken run of carrying hops (the destination itself when the hop before
// it does not carry).
//
// A hop that answered and is not where the loss starts gives limited replies when a hop after it
// (or the destination) lost significantly fewer probes, at most LimitedShare of its share: its loss does
// not go further. A router that limits its time-exceeded answers shows loss at its own TTL only; its
// direct pings are answered as echoes, which it does not limit. Where such a router is the hop just
// before a lossy link, they are what clears it, once enough of them (some 60 against a 10 % loss)
// have been made.
std::vector<HopVerdict> judgeHops(const std::vector<HopRow>& rows);

// The verdict as the hop table shows it: "Aucune réponse", "La perte commence ici : 10 perdus sur
// 100 envoyés", "Réponses limitées, le trafic passe"; empty for none.
QString verdictText(HopVerdict verdict, const HopRow& row);

// The one-sided p-value of Fisher's exact test that sample A lost fewer than sample B: the chance of
// A losing at most lostA of sentA when the lostA + lostB losses fall at random among all the probes.
double fewerLostPValue(std::int64_t lostA, std::int64_t sentA, std::int64_t lostB, std::int64_t sentB);
