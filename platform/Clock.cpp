#include "platform/Clock.h"

#include "platform/Service.h"

#include <cerrno>
#include <ctime>

namespace platform {

namespace {

class SystemClock : public Clock {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }

    void sleepFor(std::int32_t milliseconds) override
    {
        if (milliseconds <= 0)
            return;
        timespec deadline{};
        ::clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1'000'000'000L;
        }
        // An absolute deadline, so that a signal that interrupts the sleep (EINTR) does not stretch it.
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
};

} // namespace

template <>
Clock& realService<Clock>()
{
    static SystemClock clock;
    return clock;
}

} // namespace platform
