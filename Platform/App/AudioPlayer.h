#pragma once

#include "Platform/Export.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"

namespace platform {

// Plays a WAV file (PCM or float) into a null sink: nothing is heard, but playing takes the file's
// duration on the platform clock and every play and stop is recorded. Main queue.
class PLATFORM_EXPORT AudioPlayer {
  public:
    // None when the file cannot be read or is no WAV file of a known format.
    static std::shared_ptr<AudioPlayer> make(const std::string& path);

    bool play();
    void stop();
    bool isPlaying() const;
    double duration() const { return duration_; }
    const std::string& path() const { return path_; }

    struct Event {
        std::string path;
        enum class Kind { play, stop } kind;
    };
    // The latest kRecordLimit plays and stops of every player in this process, oldest first: a
    // long-running host does not grow the record. Thread-safe.
    static constexpr size_t kRecordLimit = 256;
    static std::vector<Event> recordedEvents();
    static void clearRecordedEvents();

  private:
    AudioPlayer(std::string path, double duration) : path_(std::move(path)), duration_(duration) {}

    std::string path_;
    double duration_;
    bool playing_ = false;
    TimePoint endsAt_;
};

}  // namespace platform
