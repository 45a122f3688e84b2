#pragma once

#include <memory>
#include <mutex>

namespace textavia {

// A shared reference that several queues read and replace: each load, store and exchange is one
// atomic step. Readers keep what they loaded alive while they use it.
template <typename T>
class SharedSlot {
  public:
    std::shared_ptr<T> load() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void store(std::shared_ptr<T> value) { exchange(std::move(value)); }
    // Returns the previous reference; the caller releases it, outside the lock.
    std::shared_ptr<T> exchange(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_.swap(value);
        return value;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
};

}  // namespace textavia
