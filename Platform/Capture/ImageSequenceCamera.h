#pragma once

#include "Platform/Export.h"

#include <memory>
#include <string>
#include <vector>

#include "Platform/Capture/CaptureConnection.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Graphics/Image.h"

namespace platform {

// A camera that plays the JPEG and PNG files of a folder (in name order) as its frames, at the
// capability's frame rate, in a loop. Each picture is stretched to the session's frame size as it
// looks under `pictureOrientation`: with portrait (the default) an upright portrait picture comes out
// upright from a portrait connection.
class PLATFORM_EXPORT ImageSequenceCamera final : public CaptureDevice {
public:
    // None when the folder holds no picture that decodes.
    static std::shared_ptr<ImageSequenceCamera> create(
        const std::string& folder, CaptureDeviceCapabilities capabilities,
        VideoOrientation pictureOrientation = VideoOrientation::portrait);
    ImageSequenceCamera(std::vector<Image> pictures, CaptureDeviceCapabilities capabilities,
                        VideoOrientation pictureOrientation);
    ~ImageSequenceCamera() override;

    std::size_t pictureCount() const { return pictures_.size(); }

protected:
    std::shared_ptr<PixelBuffer> renderFrame(std::uint64_t index, int width, int height) override;

private:
    const std::vector<Image> pictures_;
    const VideoOrientation orientation_;
    // Sensor frames of the current size, made once per size on the device's thread. Delivered frames
    // are never written, so each loop hands out the same buffers.
    std::vector<std::shared_ptr<PixelBuffer>> frames_;
    int framesWidth_ = 0;
    int framesHeight_ = 0;
};

}  // namespace platform
