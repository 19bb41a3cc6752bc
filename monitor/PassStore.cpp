/*
 * Stores passes in 16 bytes each. Consecutive passes that share name, addresses and size are
 * grouped into runs, found by binary search. Lost-echo texts are interned as 16-bit codes, and
 * statusText decodes a code back, through the overflow table once the codes have run out.
 */
#include "monitor/PassStore.h"

#include <algorithm>

namespace {

bool sameRun(const PassStore::Run& run, const PassReport& report, std::int64_t index)
{
    // A pass must also continue the numbering: a run starting at pass 5 at index 100 takes index
    // 103 only as pass 8.
    return report.pass == run.firstPass + (index - run.firstIndex) && report.size == run.size
        && report.name == run.name && report.address == run.address && report.destAddrText == run.destAddrText;
}

} // namespace

std::int64_t PassStore::append(const PassReport& report, std::int64_t nowNs)
{
    const std::int64_t index = size();
    if (runs_.empty() || !sameRun(runs_.back(), report, index))
        runs_.push_back({report.name, report.address, report.destAddrText, report.size, report.pass, index, nowNs});
    // A clock reading before the run's start stores 0.
    const std::int64_t offsetMs = (nowNs - runs_.back().startNs) / 1'000'000;
    passes_.push_back({report.roundTripTimeMs, report.status,
                       std::uint32_t(std::clamp<std::int64_t>(offsetMs, 0, UINT32_MAX)), report.dataSize,
                       report.lost ? lostTextCode(index, report.statusText) : std::uint16_t(0)});
    return index;
}

void PassStore::clear()
{
    passes_ = {};
    runs_ = {};
    lostTexts_ = {};
    lostCodes_ = {};
    overflowTexts_ = {};
}

const PassStore::Run& PassStore::runOf(std::int64_t index) const
{
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), index,
                                        [](std::int64_t at, const Run& run) { return at < run.firstIndex; });
    // With index < size(), the first run starts at index 0, so prev is valid.
    return *std::prev(after);
}

std::int64_t PassStore::passNumber(std::int64_t index) const
{
    const Run& run = runOf(index);
    return run.firstPass + (index - run.firstIndex);
}

QString PassStore::statusText(std::int64_t index) const
{
    const std::uint16_t code = at(index).lostText;
    if (code == 0)
        return {};
    if (code == OverflowText)
        return overflowTexts_.value(index);
    return lostTexts_[code - 1];
}

std::uint16_t PassStore::lostTextCode(std::int64_t index, const QString& text)
{
    if (const auto known = lostCodes_.constFind(text); known != lostCodes_.cend())
        return *known;
    // Codes run from 1 to 65,534 and never reach OverflowText. Overflow texts are not interned, so
    // each pass keeps its own.
    if (lostTexts_.size() + 1 >= OverflowText) {
        overflowTexts_.insert(index, text);
        return OverflowText;
    }
    lostTexts_.push_back(text);
    const auto code = std::uint16_t(lostTexts_.size());
    lostCodes_.insert(text, code);
    return code;
}
