/*
 * Keeps each pass as a 16-bit time offset from its TimeBlock plus a 32-bit round-trip time or
 * LostPass. As passes are appended, it builds a pyramid of Span summaries over blocks of 8, 16,
 * 32... passes. span combines the few edge passes with at most two kept blocks a level, and block
 * returns a kept entry directly or falls back to span. timeOf and firstFrom map between passes and
 * times by binary search.
 */
#include "monitor/PassPyramid.h"

#include <algorithm>

static_assert(sizeof(PassPyramid::Span) == 8, "a block of passes costs eight bytes");

void PassPyramid::Span::add(const Span& other)
{
    if (other.answered) {
        // Masking fits the 31-bit fields; a first answered span takes the other's times rather
        // than mixing them with the defaults.
        minUs = (answered ? std::min(minUs, other.minUs) : other.minUs) & MaxShownUs;
        maxUs = (answered ? std::max(maxUs, other.maxUs) : other.maxUs) & MaxShownUs;
        answered = 1;
    }
    lost = lost | other.lost;
}

void PassPyramid::clear()
{
    timeBlocks_.clear();
    offsetsMs_.clear();
    passes_.clear();
    levels_.clear();
}

PassPyramid::Span PassPyramid::passSpan(std::uint32_t pass)
{
    Span span;
    // Answered times stay at or below MaxShownUs, so only a lost pass has the top bit set.
    if (pass == LostPass) {
        span.lost = 1;
    } else {
        span.answered = 1;
        span.minUs = pass & MaxShownUs;
        span.maxUs = pass & MaxShownUs;
    }
    return span;
}

void PassPyramid::append(std::uint32_t sinceStartMs, std::int64_t rttUs, bool lost)
{
    // A new time block starts once the current one holds 64 passes or the offset would exceed
    // 65,535 ms, as for a pass at 70,000 ms after a block at 1,000 ms.
    if (timeBlocks_.empty() || count() - timeBlocks_.back().firstPass == PassesABlock
        || sinceStartMs - timeBlocks_.back().firstMs > UINT16_MAX)
        timeBlocks_.push_back({count(), sinceStartMs});
    offsetsMs_.push_back(static_cast<std::uint16_t>(sinceStartMs - timeBlocks_.back().firstMs));
    passes_.push_back(lost ? LostPass : static_cast<std::uint32_t>(std::clamp<std::int64_t>(rttUs, 0, MaxShownUs)));
    // Only every eighth pass completes a level-0 block.
    if (count() % KeptBlockPasses != 0)
        return;
    Span block;
    for (auto pass = passes_.end() - KeptBlockPasses; pass != passes_.end(); ++pass)
        block.add(passSpan(*pass));
    if (levels_.empty())
        levels_.emplace_back();
    levels_[0].push_back(block);
    // Each level whose count has become even completes a block of the level above.
    for (std::size_t level = 0; levels_[level].size() % 2 == 0; ++level) {
        const std::deque<Span>& below = levels_[level];
        Span above = below[below.size() - 2];
        above.add(below.back());
        if (level + 1 == levels_.size())
            levels_.emplace_back();
        levels_[level + 1].push_back(above);
    }
}

std::vector<PassPyramid::TimeBlock>::const_iterator PassPyramid::blockOf(std::int64_t pass) const
{
    const auto after = std::upper_bound(timeBlocks_.begin(), timeBlocks_.end(), pass,
                                        [](std::int64_t wanted, const TimeBlock& block) { return wanted < block.firstPass; });
    // With 0 ≤ pass < count(), the first block starts at pass 0, so prev is valid.
    return std::prev(after);
}

std::uint32_t PassPyramid::timeOf(std::int64_t pass) const
{
    return blockOf(pass)->firstMs + offsetsMs_[static_cast<std::size_t>(pass)];
}

std::int64_t PassPyramid::firstFrom(std::int64_t timeMs) const
{
    if (timeMs <= 0 || count() == 0)
        return 0;
    // The first block that starts at or after timeMs; the pass may be in the block before it.
    const auto next = std::lower_bound(timeBlocks_.begin(), timeBlocks_.end(), timeMs,
                                       [](const TimeBlock& block, std::int64_t wanted) { return block.firstMs < wanted; });
    const std::int64_t nextFirst = next == timeBlocks_.end() ? count() : next->firstPass;
    // If the first block already starts at or after timeMs, so does every pass.
    if (next == timeBlocks_.begin())
        return nextFirst;
    const TimeBlock& block = *std::prev(next);
    const auto first = offsetsMs_.begin() + block.firstPass;
    const auto found = std::lower_bound(first, offsetsMs_.begin() + nextFirst, timeMs - block.firstMs,
                                        [](std::uint16_t offset, std::int64_t wanted) { return offset < wanted; });
    // When no offset in the block reaches timeMs, this gives nextFirst, the next block's first
    // pass or count().
    return block.firstPass + (found - first);
}

PassPyramid::Span PassPyramid::span(std::int64_t first, std::int64_t end) const
{
    Span total;
    first = std::max<std::int64_t>(first, 0);
    end = std::min(end, count());
    const auto addPasses = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t pass = from; pass < to; ++pass)
            total.add(passSpan(passes_[static_cast<std::size_t>(pass)]));
    };
    // The passes outside the kept blocks one by one, a few at either edge.
    std::int64_t firstBlock = (first + KeptBlockPasses - 1) / KeptBlockPasses;
    std::int64_t endBlock = end / KeptBlockPasses;
    if (firstBlock >= endBlock) {
        addPasses(first, end);
        return total;
    }
    addPasses(first, firstBlock * KeptBlockPasses);
    addPasses(endBlock * KeptBlockPasses, end);
    // Climbs the kept levels, taking the odd block at either edge at each level: two blocks a level at most.
    for (std::size_t level = 0; firstBlock < endBlock; ++level) {
        const std::deque<Span>& blocks = levels_[level];
        if (firstBlock % 2 == 1)
            total.add(blocks[static_cast<std::size_t>(firstBlock++)]);
        if (endBlock % 2 == 1)
            total.add(blocks[static_cast<std::size_t>(--endBlock)]);
        firstBlock /= 2;
        endBlock /= 2;
    }
    return total;
}

PassPyramid::Span PassPyramid::block(int level, std::int64_t index) const
{
    const auto kept = static_cast<std::size_t>(level - KeptLevel);
    if (level >= KeptLevel && kept < levels_.size() && index < static_cast<std::int64_t>(levels_[kept].size()))
        return levels_[kept][static_cast<std::size_t>(index)];
    // Levels below KeptLevel, a short last block and levels not yet kept are summed from the
    // passes.
    return span(index << level, (index + 1) << level);
}
