#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Base/Error.h"

namespace platform {

// The process's audio session: the category sound plays under. Thread-safe.
class PLATFORM_EXPORT AudioSession {
  public:
    enum class Category { ambient, soloAmbient, playback, record, playAndRecord };
    enum CategoryOptions : unsigned {
        none = 0,
        mixWithOthers = 1,
        duckOthers = 2,
        allowBluetooth = 4,
        defaultToSpeaker = 8
    };

    static AudioSession& sharedInstance();

    // Fails while the session refuses categories (no audio device on a real system).
    std::optional<Error> setCategory(Category category, unsigned options = none);
    Category category() const;
    unsigned categoryOptions() const;
    // Test and host switch.
    void setRefusesCategories(bool refuses) { refuses_ = refuses; }

  private:
    mutable std::mutex mutex_;
    Category category_ = Category::soloAmbient;
    unsigned options_ = none;
    std::atomic<bool> refuses_{false};
};

}  // namespace platform
