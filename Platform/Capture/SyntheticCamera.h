#pragma once

#include "Platform/Export.h"

#include <memory>

#include "Platform/Capture/CaptureDevice.h"

namespace platform {

// A camera that films a moving test pattern: diagonal colour bands that drift and a white square that
// crosses the picture, at the capability's frame rate, in the size the session asks for.
class PLATFORM_EXPORT SyntheticCamera final : public CaptureDevice {
public:
    static std::shared_ptr<SyntheticCamera> create(CaptureDeviceCapabilities capabilities);
    explicit SyntheticCamera(CaptureDeviceCapabilities capabilities);
    ~SyntheticCamera() override;

    // Frame number `index` of `width` by `height` pixels; the same index gives the same picture.
    static std::shared_ptr<PixelBuffer> pattern(std::uint64_t index, int width, int height);

protected:
    std::shared_ptr<PixelBuffer> renderFrame(std::uint64_t index, int width, int height) override;
};

}  // namespace platform
