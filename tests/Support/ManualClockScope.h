#pragma once

#include <memory>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/TaskQueue.h"

namespace platform::test {

// Installs a ManualClock for the scope of a test and drains the main queue on both ends, so no task
// of one test runs in another.
class ManualClockScope {
public:
    ManualClockScope() : clock_(std::make_shared<ManualClock>()) {
        MainLoop::runUntilIdle();
        setClock(clock_);
    }
    ~ManualClockScope() {
        MainLoop::runUntilIdle();
        setClock(nullptr);
    }
    ManualClockScope(const ManualClockScope&) = delete;
    ManualClockScope& operator=(const ManualClockScope&) = delete;

    // Moves time on by `d`, running every main-queue task that falls due on the way.
    void advance(Duration d) { MainLoop::advance(d); }
    void runUntilIdle() { MainLoop::runUntilIdle(); }
    ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace platform::test
