#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace platform {

struct PLATFORM_EXPORT Notification {
    std::string name;
};

// Named notifications delivered to observers that are held weakly: an observer that has gone is
// skipped and forgotten. `post` delivers synchronously on the posting thread, outside the lock.
class PLATFORM_EXPORT NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Thread-safe. The handler runs only while `observer` is alive.
    template <class T>
    void addObserver(const std::shared_ptr<T>& observer, std::string name, Handler handler) {
        add(observer, objectOf(observer.get()), std::move(name), std::move(handler));
    }
    template <class T>
    void addObserver(const std::weak_ptr<T>& observer, std::string name, Handler handler) {
        addObserver(observer.lock(), std::move(name), std::move(handler));
    }
    // Thread-safe. Removes every registration of the object `observer` points into (of one name, when
    // given): a pointer to any base of a polymorphic observer names the same object, so a class may
    // register through one base and remove with `this`.
    template <class T>
    void removeObserver(const T* observer, const std::string& name = {}) {
        remove(objectOf(observer), name);
    }
    void post(const std::string& name);

  private:
    // The address of the whole object (the most derived one) that `p` points into.
    template <class T>
    static const void* objectOf(const T* p) {
        if constexpr (std::is_polymorphic_v<T>) {
            return p ? dynamic_cast<const void*>(p) : nullptr;
        } else {
            return p;
        }
    }
    void add(std::weak_ptr<const void> observer, const void* key, std::string name, Handler handler);
    void remove(const void* key, const std::string& name);

    struct Entry {
        std::weak_ptr<const void> observer;
        const void* key;
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace platform
