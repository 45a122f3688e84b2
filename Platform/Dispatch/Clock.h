#pragma once

#include "Platform/Export.h"

#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

namespace platform {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// Seconds as a Duration: seconds(0.5). Saturates: a value past the range gives Duration::max() (or
// min()), so a huge delay waits for ever instead of wrapping round; NaN gives zero.
constexpr Duration seconds(double s) {
    using Rep = Duration::rep;
    const double ticks = s * Duration::period::den / Duration::period::num;
    if (ticks != ticks) return Duration::zero();
    constexpr double limit = static_cast<double>(std::numeric_limits<Rep>::max());  // 2^63, just past the range
    if (ticks >= limit) return Duration::max();
    if (ticks <= -limit) return Duration::min();
    return Duration(static_cast<Rep>(ticks));
}

// `t + d`, clamped to the clock's range: TimePoint::max() stands for "never".
constexpr TimePoint addSaturating(TimePoint t, Duration d) {
    Duration::rep sum = 0;
    if (__builtin_add_overflow(t.time_since_epoch().count(), d.count(), &sum)) {
        return d.count() > 0 ? TimePoint::max() : TimePoint::min();
    }
    return TimePoint(Duration(sum));
}

// The one source of time for every delay in the platform. Queues wait through `waitUntil`, so a
// manual clock can wake them when a test moves time on.
class PLATFORM_EXPORT Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Blocks until `deadline` has passed on this clock or `cv` is notified (spurious wake-ups allowed).
    // `lock` holds the mutex that guards the waiter's state and that notifiers take.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) = 0;
};

class PLATFORM_EXPORT SystemClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) override {
        if (deadline == TimePoint::max()) {
            cv.wait(lock);
        } else {
            cv.wait_until(lock, deadline);
        }
    }
};

// Time that moves only when told to. The main queue is pumped by the test itself; a queue thread that
// waits for a deadline on this clock re-reads it every millisecond of real time.
class PLATFORM_EXPORT ManualClock final : public Clock {
  public:
    ManualClock();
    TimePoint now() const override;
    void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) override;
    void advance(Duration d);
    void setNow(TimePoint t);

  private:
    mutable std::mutex mutex_;
    TimePoint now_;
};

// The process-wide clock (a SystemClock unless a test installed another). A clock once installed lives
// for the rest of the process, so the reference stays valid after a later `setClock`.
PLATFORM_EXPORT Clock& currentClock();
// Installs `c` (nullptr restores the system clock). Tests call it before starting any queue work.
PLATFORM_EXPORT void setClock(std::shared_ptr<Clock> c);

}  // namespace platform
