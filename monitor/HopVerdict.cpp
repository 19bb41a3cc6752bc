/*
 * Judges each hop by comparing loss samples with fewerLostPValue, a one-sided Fisher exact test.
 * lossStart walks back from the destination row over the hops that carry its loss, skipping silent
 * ones. judgeHops marks that row, the silent rows, and answering hops whose loss some later hop
 * clearly does not share. verdictText gives each verdict's French text.
 */
#include "monitor/HopVerdict.h"

#include <cmath>
#include <optional>

using namespace hopverdict;

namespace {

struct Sample {
    std::int64_t lost = 0;
    std::int64_t sent = 0;

    double share() const { return sent > 0 ? double(lost) / double(sent) : 0; }
};

Sample probes(const HopRow& row)
{
    return {row.figures.sent - row.figures.received, row.figures.sent};
}

Sample directPings(const HopRow& row)
{
    return {row.directSent - row.directReceived, row.directSent};
}

bool neverAnswered(const HopRow& row)
{
    // A row with nothing sent is not silent.
    return row.figures.sent > 0 && row.figures.received == 0;
}

bool significantlyFewer(Sample a, Sample b)
{
    return a.sent > 0 && b.sent > 0 && fewerLostPValue(a.lost, a.sent, b.lost, b.sent) < SignificanceLevel;
}

// Significantly fewer lost, and at most the given part of the other's share.
bool clearlyFewer(Sample sample, Sample other, double part)
{
    // Against a destination losing 10 of 100, a CleanShare of 0.2 passes only a share of 0.02 or
    // less.
    return significantlyFewer(sample, other) && sample.share() <= part * other.share();
}

bool carriesLoss(const HopRow& row, Sample destination)
{
    const Sample own = probes(row);
    // A hop with no lost probes never carries; direct pings with none sent never clear it.
    return own.lost > 0 && !clearlyFewer(own, destination, CleanShare)
        && !clearlyFewer(directPings(row), destination, CleanShare);
}

// The row where the loss that reaches the destination starts, if it does.
std::optional<std::size_t> lossStart(const std::vector<HopRow>& rows)
{
    if (rows.empty() || !rows.back().destination)
        return std::nullopt;
    const Sample destination = probes(rows.back());
    if (destination.lost < MinLostAtDestination)
        return std::nullopt;
    std::size_t start = rows.size() - 1;
    // Counts i from the row before the destination down to 0. start stays at the destination when
    // the first answering row before it does not carry.
    for (std::size_t i = start; i-- > 0;) {
        if (neverAnswered(rows[i]))
            continue;
        if (!carriesLoss(rows[i], destination))
            break;
        start = i;
    }
    return start;
}

bool lostMoreThanAHopAfter(const std::vector<HopRow>& rows, std::size_t index)
{
    const Sample own = probes(rows[index]);
    for (std::size_t later = index + 1; later < rows.size(); ++later)
        if (!neverAnswered(rows[later]) && clearlyFewer(probes(rows[later]), own, LimitedShare))
            return true;
    return false;
}

// log of n choose k
double logChoose(std::int64_t n, std::int64_t k)
{
    return std::lgamma(double(n) + 1) - std::lgamma(double(k) + 1) - std::lgamma(double(n - k) + 1);
}

} // namespace

std::vector<HopVerdict> judgeHops(const std::vector<HopRow>& rows)
{
    std::vector<HopVerdict> verdicts(rows.size(), HopVerdict::None);
    const std::optional<std::size_t> start = lossStart(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Silent takes precedence, even for a silent destination row chosen as the start; start ==
        // i is false when there is no start.
        if (neverAnswered(rows[i]))
            verdicts[i] = HopVerdict::NoAnswer;
        else if (start == i)
            verdicts[i] = HopVerdict::LossStartsHere;
        else if (rows[i].figures.received > 0 && lostMoreThanAHopAfter(rows, i))
            verdicts[i] = HopVerdict::LimitedReplies;
    }
    return verdicts;
}

QString verdictText(HopVerdict verdict, const HopRow& row)
{
    switch (verdict) {
    case HopVerdict::None:
        return {};
    case HopVerdict::NoAnswer:
        return QStringLiteral("Aucune réponse");
    case HopVerdict::LossStartsHere:
        return QStringLiteral("La perte commence ici\u00a0: %1 perdus sur %2 envoyés")
            .arg(row.figures.sent - row.figures.received)
            .arg(row.figures.sent);
    case HopVerdict::LimitedReplies:
        return QStringLiteral("Réponses limitées, le trafic passe");
    }
    return {};
}

double fewerLostPValue(std::int64_t lostA, std::int64_t sentA, std::int64_t lostB, std::int64_t sentB)
{
    const std::int64_t all = sentA + sentB;
    const std::int64_t lost = lostA + lostB;
    // No losses, or nothing but losses, leave no difference to test.
    if (lost == 0 || lost == all)
        return 1;
    // P(k) = C(lost, k) C(all - lost, sentA - k) / C(all, sentA) for k from least to most. The tail
    // away from the mean is summed from lostA outwards, where the terms only fall, so that a term too
    // small for a double ends the sum instead of hiding it.
    const std::int64_t least = std::max<std::int64_t>(0, sentA - (all - lost));
    const std::int64_t most = std::min(lost, sentA);
    const auto chance = [&](std::int64_t k) {
        return std::exp(logChoose(lost, k) + logChoose(all - lost, sentA - k) - logChoose(all, sentA));
    };
    // Compares lostA / sentA with lost / all without dividing.
    const bool belowMean = double(lostA) * double(all) < double(lost) * double(sentA);
    if (belowMean) {
        double term = chance(lostA);
        double sum = term;
        for (std::int64_t k = lostA; k > least && term > sum * 1e-17; --k) {
            // Steps from P(k) to P(k - 1). A losing 0 of 10 against B's 10 of 10 returns just P(0)
            // = 1 / C(20, 10), about 5.4e-6.
            term *= double(k) * double(all - lost - sentA + k) / (double(lost - k + 1) * double(sentA - k + 1));
            sum += term;
        }
        return std::min(sum, 1.0);
    }
    // Above the mean the result is one minus the tail above lostA, or 1 when nothing lies above.
    if (lostA >= most)
        return 1;
    double term = chance(lostA + 1);
    double above = term;
    for (std::int64_t k = lostA + 1; k < most && term > above * 1e-17; ++k) {
        term *= double(lost - k) * double(sentA - k) / (double(k + 1) * double(all - lost - sentA + k + 1));
        above += term;
    }
    return std::max(0.0, 1.0 - above);
}
