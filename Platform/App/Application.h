#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <mutex>
#include <string>

namespace platform {

// The running application: its idle timer, its documents folder and its state notifications.
class PLATFORM_EXPORT Application {
public:
    static constexpr const char* willResignActiveNotification = "UIApplicationWillResignActiveNotification";
    static constexpr const char* willTerminateNotification = "UIApplicationWillTerminateNotification";

    static Application& shared();

    // Main queue.
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

    // The user-domain documents folder: the one the host set, else "$HOME/Documents". Thread-safe.
    std::string documentsDirectory() const;
    void setDocumentsDirectory(std::string path);

    // The host tells the application's state changes; each posts its notification on the calling thread
    // (the main queue, as the system does).
    void resignActive();
    void terminate();

private:
    std::atomic<bool> idleTimerDisabled_{false};
    mutable std::mutex mutex_;
    std::string documents_;
};

}  // namespace platform
