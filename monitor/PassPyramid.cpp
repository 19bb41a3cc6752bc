#include "monitor/PassPyramid.h"

#include <algorithm>

static_assert(sizeof(PassPyramid::Span) == 8, "a block of passes costs eight bytes");

void PassPyramid::Span::add(const Span& other)
{
    if (other.answered) {
        minUs = (answered ? std::min(minUs, other.minUs) : other.minUs) & MaxShownUs;
        maxUs = (answered ? std::max(maxUs, other.maxUs) : other.maxUs) & MaxShownUs;
        answered = 1;
    }
    lost = lost | other.lost;
}

void PassPyramid::clear()
{
    times_.clear();
    levels_.clear();
}

void PassPyramid::append(std::uint32_t sinceStartMs, std::int64_t rttUs, bool lost)
{
    times_.push_back(sinceStartMs);
    Span pass;
    if (lost) {
        pass.lost = 1;
    } else {
        pass.answered = 1;
        const auto shownUs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(rttUs, 0, MaxShownUs));
        pass.minUs = shownUs;
        pass.maxUs = shownUs;
    }
    if (levels_.empty())
        levels_.emplace_back();
    levels_[0].push_back(pass);
    // Each level whose count has become even completes a block of the level above.
    for (std::size_t level = 0; levels_[level].size() % 2 == 0; ++level) {
        const std::deque<Span>& below = levels_[level];
        Span block = below[below.size() - 2];
        block.add(below.back());
        if (level + 1 == levels_.size())
            levels_.emplace_back();
        levels_[level + 1].push_back(block);
    }
}

std::int64_t PassPyramid::firstFrom(std::int64_t timeMs) const
{
    if (timeMs <= 0)
        return 0;
    const auto first = std::lower_bound(times_.begin(), times_.end(), timeMs,
                                        [](std::uint32_t time, std::int64_t wanted) { return time < wanted; });
    return first - times_.begin();
}

PassPyramid::Span PassPyramid::span(std::int64_t first, std::int64_t end) const
{
    Span total;
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, count());
    // Climbs the levels, taking the odd block at either edge at each level: two blocks a level at most.
    for (std::size_t level = 0; first < end; ++level) {
        const std::deque<Span>& blocks = levels_[level];
        if (first % 2 == 1)
            total.add(blocks[static_cast<std::size_t>(first++)]);
        if (end % 2 == 1)
            total.add(blocks[static_cast<std::size_t>(--end)]);
        first /= 2;
        end /= 2;
    }
    return total;
}

PassPyramid::Span PassPyramid::block(int level, std::int64_t index) const
{
    const auto whole = static_cast<std::size_t>(level);
    if (whole < levels_.size() && index < static_cast<std::int64_t>(levels_[whole].size()))
        return levels_[whole][static_cast<std::size_t>(index)];
    return span(index << level, (index + 1) << level);
}
