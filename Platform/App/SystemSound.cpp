#include "Platform/App/SystemSound.h"

#include <mutex>

#include "Platform/Dispatch/TaskQueue.h"

namespace platform {

namespace {
std::mutex& eventsMutex() {
    static std::mutex m;
    return m;
}
std::vector<SystemSound::Event>& events() {
    static std::vector<SystemSound::Event> e;
    return e;
}
void record(SystemSoundID sound, SystemSound::Event::Kind kind) {
    std::lock_guard g(eventsMutex());
    events().push_back({sound, kind});
}
}  // namespace

void SystemSound::playWithCompletion(SystemSoundID sound, std::function<void()> completion) {
    record(sound, Event::Kind::play);
    if (completion) mainQueue()->post(std::move(completion));
}

void SystemSound::dispose(SystemSoundID sound) { record(sound, Event::Kind::dispose); }

std::vector<SystemSound::Event> SystemSound::recordedEvents() {
    std::lock_guard g(eventsMutex());
    return events();
}

void SystemSound::clearRecordedEvents() {
    std::lock_guard g(eventsMutex());
    events().clear();
}

}  // namespace platform
