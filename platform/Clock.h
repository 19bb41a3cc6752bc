#pragma once

#include <QDateTime>

class QTimer;

#include <cstdint>

// The clock: the local date and time of day, and waiting on a monotonic clock.
namespace platform {

class Clock {
public:
    virtual ~Clock() = default;

    // The local date and time, to the second as the regional texts show it.
    virtual QDateTime now() = 0;
    // Blocks the calling thread for that long, measured on a monotonic clock so that midnight or a
    // change of the time of day neither shortens nor lengthens it. Handles no window message, but
    // where the wait in place (Wait.h) does.
    virtual void sleepFor(std::int32_t milliseconds) = 0;
    // Starts a pause that does not wait: timer (single-shot) times out once that long has passed on a
    // monotonic clock, from the event loop.
    virtual void startPause(QTimer& timer, std::int32_t milliseconds) = 0;
};

} // namespace platform
