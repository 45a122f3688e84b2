/*
 * Logs sound events in a bounded process-wide record behind one mutex, and hands completions to
 * the main queue.
 */
#include "Platform/App/SystemSound.h"

#include <deque>
#include <mutex>

#include "Platform/Dispatch/TaskQueue.h"

namespace platform {

namespace {
std::mutex& eventsMutex() {
    static std::mutex m;
    return m;
}
std::deque<SystemSound::Event>& events() {
    static std::deque<SystemSound::Event> e;
    return e;
}
void record(SystemSoundID sound, SystemSound::Event::Kind kind) {
    std::lock_guard g(eventsMutex());
    events().push_back({sound, kind});
    if (events().size() > SystemSound::kRecordLimit) events().pop_front();
}
}  // namespace

void SystemSound::playWithCompletion(SystemSoundID sound, std::function<void()> completion) {
    record(sound, Event::Kind::play);
    // The event is recorded first, so it is in place before the completion can run; an empty
    // completion is not posted.
    if (completion) mainQueue()->post(std::move(completion));
}

void SystemSound::dispose(SystemSoundID sound) { record(sound, Event::Kind::dispose); }

std::vector<SystemSound::Event> SystemSound::recordedEvents() {
    std::lock_guard g(eventsMutex());
    // The copy is made while the lock is held, so later events do not change the caller's list.
    return {events().begin(), events().end()};
}

void SystemSound::clearRecordedEvents() {
    std::lock_guard g(eventsMutex());
    events().clear();
}

}  // namespace platform
