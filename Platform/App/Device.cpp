/*
 * Holds the device's orientation in an atomic and announces its changes. An accepted keyed write
 * ends in `setOrientation` just like a host's report, so it too posts only when the value differs.
 */
#include "Platform/App/Device.h"

#include "Platform/App/NotificationCenter.h"

namespace platform {

Device& Device::current() {
    static Device device;
    return device;
}

void Device::setOrientation(DeviceOrientation orientation) {
    // The exchange stores and compares in one step, so when two threads report the same new value,
    // one of them posts.
    if (orientation_.exchange(orientation) != orientation) {
        NotificationCenter::defaultCenter().post(orientationDidChangeNotification);
    }
}

std::optional<Error> Device::setValue(int value, const std::string& key) {
    if (key != "orientation") {
        return Error{"NSUnknownKeyException", 0, "this class is not key value coding-compliant for the key " + key, {}};
    }
    // Counted before the checks below, so out-of-range and refused writes count too.
    ++writes_;
    if (value < 0 || value > static_cast<int>(DeviceOrientation::faceDown)) {
        return Error{"NSInvalidArgumentException", 0, "no device orientation " + std::to_string(value), {}};
    }
    if (refuses_) return Error{"NSInternalInconsistencyException", 0, "the device refused the orientation", {}};
    setOrientation(static_cast<DeviceOrientation>(value));
    return std::nullopt;
}

}  // namespace platform
