#include "Platform/Dispatch/TaskQueue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <thread>

#include "Platform/Dispatch/TaskLoop.h"

namespace platform {

namespace {

class MainQueueImpl final : public TaskQueue {
  public:
    MainQueueImpl() = default;
    const std::string& label() const override { return label_; }
    void post(Task task) override {
        loop_.post(std::move(task));
        signalWake();
    }
    TimerHandle postDelayed(Duration delay, Task task) override {
        TimerHandle timer = loop_.postDelayed(delay, std::move(task));
        signalWake();  // the new deadline may come before the one the host sleeps towards
        return timer;
    }
    // The process's main thread, unless a host or test adopted another.
    bool isCurrent() const override {
        const auto adopted = thread_.load();
        if (adopted != std::thread::id()) return std::this_thread::get_id() == adopted;
        return ::gettid() == ::getpid();
    }

    // Made readable (counter 1), so tasks posted before it existed are not missed: a poster that did not
    // see the descriptor yet had queued its task before the descriptor was published.
    int wakeDescriptor() {
        std::call_once(wakeOnce_, [this] { wakeFd_.store(::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK)); });
        return wakeFd_.load();
    }
    // After the task is queued, so a host that wakes finds it.
    void signalWake() {
        const int fd = wakeFd_.load();
        if (fd < 0) return;
        const std::uint64_t one = 1;
        if (::write(fd, &one, sizeof one) < 0) {
            // EAGAIN only, at a counter near its limit: the descriptor is readable already.
        }
    }
    // Before the ready tasks are taken, so a post that comes during the run signals again.
    void clearWake() {
        const int fd = wakeFd_.load();
        if (fd < 0) return;
        std::uint64_t count = 0;
        if (::read(fd, &count, sizeof count) < 0) {
            // EAGAIN: nothing was signalled since the last clear.
        }
    }

    TaskLoop loop_;
    std::atomic<std::thread::id> thread_{};
    std::atomic<bool> quit_{false};
    std::once_flag wakeOnce_;
    std::atomic<int> wakeFd_{-1};

  private:
    const std::string label_ = "com.apple.main-thread";
};

// Kept alive for the whole process: tasks may still be posted while statics are destroyed.
const std::shared_ptr<MainQueueImpl>& mainHandle() {
    static auto* handle = new std::shared_ptr<MainQueueImpl>(std::make_shared<MainQueueImpl>());
    return *handle;
}
MainQueueImpl& mainImpl() { return *mainHandle(); }

class SerialQueue final : public TaskQueue {
  public:
    explicit SerialQueue(std::string label) : label_(std::move(label)), loop_(std::make_shared<TaskLoop>()) {
        // The thread owns the loop, so it may outlive this handle when the handle dies on the thread.
        thread_ = std::thread([loop = loop_] {
            TaskQueue::Task task;
            while (!loop->stopped()) {
                if (loop->takeReady(task)) {
                    task();
                    task = nullptr;
                } else {
                    loop->wait();
                }
            }
            loop->clear();
        });
        threadId_ = thread_.get_id();
    }
    ~SerialQueue() override {
        loop_->stop();
        if (std::this_thread::get_id() == threadId_) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
    const std::string& label() const override { return label_; }
    void post(Task task) override { loop_->post(std::move(task)); }
    TimerHandle postDelayed(Duration delay, Task task) override { return loop_->postDelayed(delay, std::move(task)); }
    bool isCurrent() const override { return std::this_thread::get_id() == threadId_; }

  private:
    std::string label_;
    std::shared_ptr<TaskLoop> loop_;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace

std::shared_ptr<TaskQueue> mainQueue() { return mainHandle(); }

std::shared_ptr<TaskQueue> makeSerialQueue(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

void MainLoop::adoptCurrentThread() { mainImpl().thread_ = std::this_thread::get_id(); }

size_t MainLoop::runUntilIdle() {
    auto& impl = mainImpl();
    PLATFORM_DCHECK_ON(&impl);
    impl.clearWake();
    size_t count = 0;
    TaskQueue::Task task;
    while (impl.loop_.takeReady(task)) {
        task();
        task = nullptr;
        ++count;
    }
    return count;
}

void MainLoop::run() {
    auto& impl = mainImpl();
    PLATFORM_DCHECK_ON(&impl);
    impl.quit_ = false;
    TaskQueue::Task task;
    while (!impl.quit_.exchange(false)) {
        if (impl.loop_.takeReady(task)) {
            task();
            task = nullptr;
        } else {
            impl.loop_.wait();
        }
    }
}

void MainLoop::quit() {
    mainImpl().quit_ = true;
    mainImpl().post([] {});  // wakes the loop
}

bool MainLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
    auto& impl = mainImpl();
    PLATFORM_DCHECK_ON(&impl);
    const TimePoint until = addSaturating(currentClock().now(), timeout);
    TaskQueue::Task task;
    while (!done()) {
        if (impl.loop_.takeReady(task)) {
            task();
            task = nullptr;
            continue;
        }
        if (currentClock().now() >= until) return done();
        // Other threads post without a wake-up of their own for `done()`; re-check it at least every 5 ms.
        impl.loop_.wait(std::min(until, currentClock().now() + std::chrono::milliseconds(5)));
    }
    return true;
}

int MainLoop::wakeDescriptor() { return mainImpl().wakeDescriptor(); }

Duration MainLoop::timeUntilDue() {
    const TaskLoop& loop = mainImpl().loop_;
    if (loop.hasReady()) return Duration::zero();
    const TimePoint next = loop.nextDeadline();
    if (next == TimePoint::max()) return Duration::max();
    const TimePoint now = currentClock().now();
    return next <= now ? Duration::zero() : next - now;
}

void MainLoop::advance(Duration d) {
    auto* manual = dynamic_cast<ManualClock*>(&currentClock());
    assert(manual && "MainLoop::advance needs a ManualClock");
    const TimePoint target = addSaturating(manual->now(), d);
    runUntilIdle();
    for (;;) {
        const TimePoint next = mainImpl().loop_.nextDeadline();
        if (next > target || next == TimePoint::max()) break;  // max is never
        if (next > manual->now()) manual->setNow(next);
        runUntilIdle();
    }
    if (target > manual->now()) manual->setNow(target);
    runUntilIdle();
}

}  // namespace platform
