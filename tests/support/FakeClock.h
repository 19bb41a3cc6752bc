#pragma once

#include "platform/Clock.h"
#include "platform/Service.h"

#include <QDateTime>
#include <QList>
#include <QTimer>

#include <cstdint>
#include <functional>

// A clock that stands still at the moment the test sets (25/12/2003 14:05:09 to begin with) and keeps
// the pauses asked of it instead of sleeping or waiting; it takes the real clock's place for its lifetime.
class FakeClock : public platform::Clock {
public:
    FakeClock() : override_(*this) {}
    QDateTime now() override { return moment; }
    void sleepFor(std::int32_t milliseconds) override
    {
        sleeps << milliseconds;
        if (duringSleep)
            duringSleep();
    }
    // The pause is kept as sleepFor keeps it, and ends at the event loop's next turn.
    void startPause(QTimer& timer, std::int32_t milliseconds) override
    {
        sleeps << milliseconds;
        if (duringSleep)
            duringSleep();
        timer.setSingleShot(true);
        timer.start(0);
    }

    QDateTime moment{QDate(2003, 12, 25), QTime(14, 5, 9)};
    QList<std::int32_t> sleeps;
    std::function<void()> duringSleep; // runs inside each pause, once it is counted

private:
    platform::Service<platform::Clock>::Override override_;
};
