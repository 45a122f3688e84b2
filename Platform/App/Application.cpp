/*
 * Holds the process-wide application object, whose documents path is guarded by a mutex and whose
 * state changes become posts on the default notification center.
 */
#include "Platform/App/Application.h"

#include <cstdlib>

#include "Platform/App/NotificationCenter.h"

namespace platform {

Application& Application::shared() {
    // Never deleted, so code that runs during static destruction can still use it.
    static auto* app = new Application;
    return *app;
}

std::string Application::documentsDirectory() const {
    std::lock_guard g(mutex_);
    if (!documents_.empty()) return documents_;
    // An unset and an empty HOME both fall back to "/tmp/Documents".
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/Documents";
}

void Application::setDocumentsDirectory(std::string path) {
    std::lock_guard g(mutex_);
    documents_ = std::move(path);
}

void Application::resignActive() { NotificationCenter::defaultCenter().post(willResignActiveNotification); }

void Application::terminate() { NotificationCenter::defaultCenter().post(willTerminateNotification); }

}  // namespace platform
