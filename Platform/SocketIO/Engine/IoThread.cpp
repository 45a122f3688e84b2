#include "Platform/SocketIO/Engine/IoThread.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/SocketIO/Engine/IoThreadImpl.h"

namespace platform::sio {

using namespace std::chrono_literals;

namespace {

std::atomic<int> runningThreads{0};

// A delayed task on the platform clock. The Asio timer only wakes the thread: on the system clock at
// the deadline; on another clock (a test's manual one) every millisecond, to read it again.
class ClockTimer : public std::enable_shared_from_this<ClockTimer> {
  public:
    ClockTimer(asio::io_context& context, Duration delay, std::function<void()> task)
        : timer_(context), deadline_(addSaturating(currentClock().now(), delay)), task_(std::move(task)) {}

    // Never runs the task from here: always from a later turn of the thread.
    void arm() {
        const Clock& clock = currentClock();
        const TimePoint now = clock.now();
        // At most an hour at a time, so that "never" does not overflow the Asio clock.
        Duration wait =
            now >= deadline_ ? Duration::zero() : std::min<Duration>(deadline_ - now, std::chrono::hours(1));
        if (!dynamic_cast<const SystemClock*>(&clock)) wait = std::min<Duration>(wait, 1ms);
        timer_.expires_after(wait);
        timer_.async_wait([self = shared_from_this()](const beast::error_code& ec) {
            if (ec || !self->task_) return;
            if (currentClock().now() < self->deadline_) return self->arm();
            std::exchange(self->task_, nullptr)();
        });
    }

    void cancel() {
        task_ = nullptr;
        timer_.cancel();
    }

  private:
    asio::steady_timer timer_;
    const TimePoint deadline_;
    std::function<void()> task_;
};

}  // namespace

IoThread::IoThread() : impl_(std::make_shared<Impl>()) {
    ++runningThreads;
    std::thread([impl = impl_] {
        impl->id = std::this_thread::get_id();
        impl->context->run();
        std::function<void()> last;
        {
            std::lock_guard lock(impl->mutex);
            impl->ended = true;
            last = std::move(impl->last);
        }
        if (last) last();
        last = nullptr;
        // Pending handlers (and what they hold) are destroyed here, on this thread.
        impl->work.reset();
        impl->context.reset();
        --runningThreads;
    }).detach();
}

void IoThread::post(std::function<void()> task) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return;
    asio::post(*impl_->context, std::move(task));
}

std::function<void()> IoThread::postAfter(std::chrono::milliseconds delay, std::function<void()> task) const {
    PLATFORM_DCHECK_ON_IO(*this);
    auto timer = std::make_shared<ClockTimer>(*impl_->context, delay, std::move(task));
    timer->arm();
    return [weak = std::weak_ptr<ClockTimer>(timer)] {
        if (auto t = weak.lock()) t->cancel();
    };
}

bool IoThread::isCurrent() const { return impl_->id.load() == std::this_thread::get_id(); }

void IoThread::retire(std::chrono::milliseconds grace) const {
    post([impl = impl_, grace] {
        impl->work.reset();
        // Work still running at the deadline (a stalled transport) is dropped.
        auto timer = std::make_shared<asio::steady_timer>(*impl->context, grace);
        timer->async_wait([timer, impl](const beast::error_code&) { impl->context->stop(); });
    });
}

void IoThread::finish(std::function<void()> last) const {
    PLATFORM_DCHECK_ON_IO(*this);
    {
        std::lock_guard lock(impl_->mutex);
        if (last) impl_->last = std::move(last);
    }
    impl_->context->stop();
}

int IoThread::running() { return runningThreads.load(); }

}  // namespace platform::sio
