/*
 * Keeps a list of weakly held observers and calls their handlers by name. `post` prunes the list
 * and picks its targets under the mutex, then calls them in order of registration.
 */
#include "Platform/App/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static auto* center = new NotificationCenter;  // outlives every static observer
    return *center;
}

void NotificationCenter::add(std::weak_ptr<const void> observer, const void* key, std::string name, Handler handler) {
    std::lock_guard g(mutex_);
    entries_.push_back({std::move(observer), key, std::move(name), std::make_shared<Handler>(std::move(handler))});
}

void NotificationCenter::remove(const void* key, const std::string& name) {
    std::lock_guard g(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key && (name.empty() || e.name == name); });
}

void NotificationCenter::post(const std::string& name) {
    std::vector<std::pair<std::shared_ptr<const void>, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard g(mutex_);
        std::erase_if(entries_, [](const Entry& e) { return e.observer.expired(); });
        for (const auto& e : entries_) {
            if (e.name != name) continue;
            // The strong reference keeps the observer alive until its handler has run.
            if (auto alive = e.observer.lock()) targets.emplace_back(std::move(alive), e.handler);
        }
    }
    const Notification note{name};
    // With the lock released, a handler may add, remove or post without deadlock. A registration
    // removed during this loop still gets the current notification.
    for (auto& [alive, handler] : targets) (*handler)(note);
}

}  // namespace platform
