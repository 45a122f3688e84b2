#include "Platform/Dispatch/Clock.h"

#include <atomic>
#include <vector>

namespace platform {

ManualClock::ManualClock() : now_(TimePoint{} + std::chrono::hours(1)) {}

TimePoint ManualClock::now() const {
    std::lock_guard g(mutex_);
    return now_;
}

void ManualClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) {
    if (deadline == TimePoint::max()) {
        cv.wait(lock);
    } else if (now() < deadline) {
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void ManualClock::advance(Duration d) {
    std::lock_guard g(mutex_);
    now_ += d;
}

void ManualClock::setNow(TimePoint t) {
    std::lock_guard g(mutex_);
    now_ = t;
}

namespace {
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
// Every clock ever installed; never shrinks and is never destroyed, so references handed out stay
// valid, also for queue threads that still wait while statics are destroyed at exit.
std::vector<std::shared_ptr<Clock>>& installedClocks() {
    static auto* all = new std::vector<std::shared_ptr<Clock>>{std::make_shared<SystemClock>()};
    return *all;
}
std::atomic<Clock*>& activeClock() {
    static std::atomic<Clock*> active{installedClocks().front().get()};
    return active;
}
}  // namespace

Clock& currentClock() { return *activeClock().load(std::memory_order_acquire); }

void setClock(std::shared_ptr<Clock> c) {
    std::lock_guard g(clockMutex());
    auto& all = installedClocks();
    if (!c) {
        activeClock().store(all.front().get(), std::memory_order_release);
        return;
    }
    all.push_back(c);
    activeClock().store(c.get(), std::memory_order_release);
}

}  // namespace platform
