#pragma once

#include <cstdint>

// Passes in a row that meet a condition (lost, slow, good...), taken one by one in order: how many,
// and the pass number and time of the first. Every "N in a row" of the program is one of these.
class Streak {
public:
    enum class Change { None, Started, Ended };

    // The next pass, numbered pass and sent at atMs (any clock counting ms): whether it meets the
    // condition. Says whether a streak started with it or ended before it.
    Change add(bool meets, std::int64_t pass, std::int64_t atMs = 0)
    {
        if (!meets) {
            const bool ended = length_ > 0;
            length_ = 0;
            return ended ? Change::Ended : Change::None;
        }
        if (length_++ > 0)
            return Change::None;
        firstPass_ = pass;
        firstAtMs_ = atMs;
        return Change::Started;
    }
    void reset() { *this = Streak(); }

    std::int64_t length() const { return length_; }
    // Of the streak going on, or of the latest one once it has ended.
    std::int64_t firstPass() const { return firstPass_; }
    std::int64_t firstAtMs() const { return firstAtMs_; }

private:
    std::int64_t length_ = 0;
    std::int64_t firstPass_ = 0;
    std::int64_t firstAtMs_ = 0;
};
