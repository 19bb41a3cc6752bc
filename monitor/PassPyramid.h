#pragma once

#include <cstdint>
#include <deque>
#include <vector>

// The passes of a run as the live chart needs them, and their round-trip times summed up over blocks
// of 8, 16, 32... passes, so that any stretch of passes is summed up from a few entries, however long the
// run; blocks of 2 and 4 are summed up from the passes when asked, which keeps a pass at about 8 bytes.
// The passes and blocks live in deques, which grow without copying and without spare room.
class PassPyramid {
public:
    // Round-trip times, in microseconds, stop here, far beyond any echo's time-out.
    static constexpr std::uint32_t MaxShownUs = 0x7fffffff;

    // What a stretch of passes holds.
    struct Span {
        std::uint32_t minUs : 31 = MaxShownUs;
        std::uint32_t answered : 1 = 0; // minUs and maxUs hold only when some pass was answered
        std::uint32_t maxUs : 31 = 0;
        std::uint32_t lost : 1 = 0;

        void add(const Span& other);
    };

    void clear();
    // sinceStartMs never goes back from one pass to the next; a lost pass's rttUs is not used.
    void append(std::uint32_t sinceStartMs, std::int64_t rttUs, bool lost);

    std::int64_t count() const { return static_cast<std::int64_t>(offsetsMs_.size()); }
    std::uint32_t timeOf(std::int64_t pass) const;
    // The first pass at or after timeMs (count() when none).
    std::int64_t firstFrom(std::int64_t timeMs) const;
    // Passes first to end - 1, together.
    Span span(std::int64_t first, std::int64_t end) const;
    // Passes index * 2^level to (index + 1) * 2^level - 1, together; the last block may be short.
    Span block(int level, std::int64_t index) const;

private:
    // The passes' times, in two bytes a pass: each pass's time from the first of its block, a block
    // being at most 64 passes that fit in 65,535 ms.
    struct TimeBlock {
        std::int64_t firstPass;
        std::uint32_t firstMs;
    };
    static constexpr std::int64_t PassesABlock = 64;

    // The block that holds pass.
    std::vector<TimeBlock>::const_iterator blockOf(std::int64_t pass) const;

    std::vector<TimeBlock> timeBlocks_;
    std::deque<std::uint16_t> offsetsMs_;
    // A pass in four bytes: its time in microseconds, or LostPass.
    static constexpr std::uint32_t LostPass = 0x80000000;
    static Span passSpan(std::uint32_t pass);
    // The first level whose blocks are kept.
    static constexpr int KeptLevel = 3;
    static constexpr std::int64_t KeptBlockPasses = std::int64_t(1) << KeptLevel;

    std::deque<std::uint32_t> passes_;
    // levels_[k][j] sums up passes j * 2^(k + KeptLevel) to (j + 1) * 2^(k + KeptLevel) - 1; only whole
    // blocks are kept.
    std::vector<std::deque<Span>> levels_;
};
