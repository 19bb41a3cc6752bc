#include "platform/Wait.h"

#include "platform/Service.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

namespace platform {

namespace {

// poll's events for fd after waiting at most `timeout` (null: without end); fd -1 only sleeps.
int pollFor(int fd, const timespec* timeout)
{
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::ppoll(&wait, 1, timeout, nullptr);
    if (ready < 0)
        return errno == EINTR ? 0 : -1; // EINTR: a signal came first; the caller looks again
    return ready == 0 ? 0 : wait.revents;
}

class BlockedWait : public Wait {
public:
    int untilReadable(int fd, std::int64_t deadlineNs) override
    {
        const std::int64_t remainingNs = deadlineNs - monotonicNowNs();
        if (remainingNs <= 0)
            return 0;
        const timespec remaining{time_t(remainingNs / 1'000'000'000), long(remainingNs % 1'000'000'000)};
        return pollFor(fd, &remaining);
    }
};

} // namespace

template <>
Wait& realService<Wait>()
{
    static BlockedWait wait;
    return wait;
}

std::int64_t monotonicNowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void EventLoopWait::stop()
{
    stopped_ = true;
    if (loop_)
        loop_->quit();
}

int EventLoopWait::untilReadable(int fd, std::int64_t deadlineNs)
{
    if (stopped_)
        return Stopped;
    // Qt's timers count whole milliseconds and fire up to one late: the event loop waits until the last
    // millisecond or two, which a blocked wait takes, so that no wait ends late.
    const std::int64_t loopMs = (deadlineNs - monotonicNowNs()) / 1'000'000 - 1;
    if (loopMs <= 0)
        return realService<Wait>().untilReadable(fd, deadlineNs);
    QEventLoop loop;
    QTimer nearDeadline;
    nearDeadline.setSingleShot(true);
    nearDeadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&nearDeadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    std::optional<QSocketNotifier> readable;
    if (fd >= 0) {
        readable.emplace(fd, QSocketNotifier::Read);
        QObject::connect(&*readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    nearDeadline.start(std::chrono::milliseconds(loopMs));
    loop_ = &loop;
    const int exited = loop.exec();
    loop_ = nullptr;
    if (stopped_)
        return Stopped;
    // An application that is quitting runs no event loop any more (exec gives -1 at once): the rest of
    // the wait is a blocked one, which the run's end follows soon.
    if (exited < 0)
        return realService<Wait>().untilReadable(fd, deadlineNs);
    if (fd < 0)
        return 0;
    const timespec immediately{};
    return pollFor(fd, &immediately);
}

void waitUntil(std::int64_t deadlineNs)
{
    while (monotonicNowNs() < deadlineNs) {
        if (Service<Wait>::current().untilReadable(-1, deadlineNs) == Wait::Stopped)
            return;
    }
}

} // namespace platform
