#pragma once

#include <cstdint>

class QEventLoop;

// The blocking waits of the echo requester's Ping and of Pause: the thread waits blocked in the
// operating system, unless a caller puts an EventLoopWait in place, so that the thread goes on
// handling its events (the desktop's liveness checks, exposures) while it waits. A run waits for
// neither: its echoes and pauses end through the event loop (TPing::StartPing, Clock::startPause).
namespace platform {

// Now on the monotonic clock, in nanoseconds: the time base of every deadline.
std::int64_t monotonicNowNs();

class Wait {
public:
    virtual ~Wait() = default;

    // Returns when fd is ready to be read or has an error, when the deadline (on monotonicNowNs) has
    // passed, or earlier for a signal: the caller looks again at what it waits for. fd -1 waits for the
    // deadline alone. The events poll reports for fd (POLLIN, POLLERR...), 0 for none, -1 when the
    // wait itself failed, Stopped when it was stopped: the caller gives up what it waits for.
    virtual int untilReadable(int fd, std::int64_t deadlineNs) = 0;

    static constexpr int Stopped = -2;
};

// Waits while the thread's event loop handles every event that comes meanwhile. It wakes up for fd
// and at the deadline only: no spinning, and no later than a blocked wait would.
class EventLoopWait : public Wait {
public:
    int untilReadable(int fd, std::int64_t deadlineNs) override;
    // Ends the current wait at once, and every later one before it begins (the user's Stop).
    void stop();
    bool stopped() const { return stopped_; }

private:
    QEventLoop* loop_ = nullptr; // the loop of the current wait
    bool stopped_ = false;
};

// Returns once the deadline (on monotonicNowNs) has passed, or the wait in place was stopped.
void waitUntil(std::int64_t deadlineNs);

} // namespace platform
