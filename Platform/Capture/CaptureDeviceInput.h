#pragma once

#include "Platform/Export.h"

#include <memory>

#include "Platform/Base/Error.h"
#include "Platform/Capture/CaptureDevice.h"

namespace platform {

// A camera as a capture session's input.
class PLATFORM_EXPORT CaptureDeviceInput {
public:
    // None when the device cannot be used (null, or access denied); the reason goes to `error` when given.
    static std::shared_ptr<CaptureDeviceInput> create(std::shared_ptr<CaptureDevice> device, Error* error = nullptr);

    const std::shared_ptr<CaptureDevice>& device() const { return device_; }

    explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}

private:
    std::shared_ptr<CaptureDevice> device_;
};

}  // namespace platform
