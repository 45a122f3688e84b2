#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;

// Seconds as a Duration: seconds(0.5).
constexpr Duration seconds(double s) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

// The one source of time for every delay in the platform. Queues wait through `waitUntil`, so a
// manual clock can wake them when a test moves time on.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Blocks until `deadline` has passed on this clock or `cv` is notified (spurious wake-ups allowed).
    // `lock` holds the mutex that guards the waiter's state and that notifiers take.
    virtual void waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, TimePoint deadline) = 0;
};

class SystemClock final : public Clock {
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
class ManualClock final : public Clock {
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
Clock& currentClock();
// Installs `c` (nullptr restores the system clock). Tests call it before starting any queue work.
void setClock(std::shared_ptr<Clock> c);

}  // namespace platform
