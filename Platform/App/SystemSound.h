#pragma once

#include "Platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

using SystemSoundID = uint32_t;
// The vibration.
constexpr SystemSoundID kSystemSoundIDVibrate = 4095;

// System sounds, recorded instead of played (no sound card or motor needed). Thread-safe.
class PLATFORM_EXPORT SystemSound {
  public:
    // Records the play; `completion` runs on the main queue in a later turn, as when the sound ends.
    static void playWithCompletion(SystemSoundID sound, std::function<void()> completion);
    static void dispose(SystemSoundID sound);

    struct Event {
        SystemSoundID sound;
        enum class Kind { play, dispose } kind;
        bool operator==(const Event&) const = default;
    };
    // The latest kRecordLimit events, oldest first: a long-running host does not grow the record.
    static constexpr size_t kRecordLimit = 256;
    static std::vector<Event> recordedEvents();
    static void clearRecordedEvents();
};

}  // namespace platform
