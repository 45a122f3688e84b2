#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <optional>
#include <string>

#include "Platform/Base/Error.h"

namespace platform {

// The device's physical orientation, with the system's values.
enum class DeviceOrientation {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeLeft = 3,
    landscapeRight = 4,
    faceUp = 5,
    faceDown = 6,
};

// The current device. Its orientation is what the host (or a test) reports, and may be written
// through the key "orientation", which the device may refuse. Thread-safe.
class PLATFORM_EXPORT Device {
  public:
    static constexpr const char* orientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";
    static Device& current();

    DeviceOrientation orientation() const { return orientation_.load(); }
    // The host reports a physical change; posts orientationDidChangeNotification when it differs.
    void setOrientation(DeviceOrientation orientation);

    // Writes `value` for `key`. Fails (as the system raises an exception) for a key other than
    // "orientation", for a value that is no orientation, and while writes are refused.
    std::optional<Error> setValue(int value, const std::string& key);
    // Test and host switch: make orientation writes fail.
    void setRefusesOrientationWrites(bool refuses) { refuses_ = refuses; }
    // How many writes of the orientation key were attempted.
    int orientationWriteCount() const { return writes_.load(); }

  private:
    std::atomic<DeviceOrientation> orientation_{DeviceOrientation::portrait};
    std::atomic<bool> refuses_{false};
    std::atomic<int> writes_{0};
};

}  // namespace platform
