#include "platform/Clock.h"

#include "platform/Service.h"
#include "platform/Wait.h"

#include <QTimer>

#include <algorithm>

namespace platform {

namespace {

class SystemClock : public Clock {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }

    void sleepFor(std::int32_t milliseconds) override
    {
        // An absolute deadline, so that whatever wakes the wait early (a signal, an event handled
        // meanwhile) does not stretch it.
        waitUntil(monotonicNowNs() + std::int64_t(milliseconds) * 1'000'000);
    }

    void startPause(QTimer& timer, std::int32_t milliseconds) override
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(std::max(milliseconds, 0));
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
