#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

struct Notification {
    std::string name;
};

// Named notifications delivered to observers that are held weakly: an observer that has gone is
// skipped and forgotten. `post` delivers synchronously on the posting thread, outside the lock.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Thread-safe. The handler runs only while `observer` is alive.
    void addObserver(std::weak_ptr<const void> observer, std::string name, Handler handler);
    // Thread-safe. Removes every registration of `observer` (of one name, when given).
    void removeObserver(const void* observer, const std::string& name = {});
    void post(const std::string& name);

private:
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
