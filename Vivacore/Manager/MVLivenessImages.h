#pragma once

#include <optional>
#include <string_view>

#include "Platform/Capture/SampleBuffer.h"
#include "Platform/Capture/SampleBufferImage.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Graphics/YuvPlanes.h"

namespace vivacore {

// The face image of an "onFaceImage" text: every "data:image/jpg;base64," removed, the rest decoded as
// Base64 skipping characters outside its alphabet, then read as any image format the platform reads.
// None when the text or the bytes do not decode.
std::optional<platform::Image> decodeBase64ToImage(std::string_view base64String);

using platform::imageFromSampleBuffer;

// `image` drawn stretched into `width` by `height` pixels of a non-opaque image context at scale 1.
std::optional<platform::Image> scaledImage(const platform::Image& image, int width, int height);

// One camera frame's pictures for the two frame streams, from one conversion of its BGRA pixels to
// YUV 4:2:0 planes, made when first needed: the full frame and a stretched copy are encoded from
// planes, so neither encoding converts colours again. One queue at a time.
class MVFramePictures {
  public:
    explicit MVFramePictures(platform::Image frame) : frame_(std::move(frame)) {}

    // The frame stretched into `width` by `height` pixels. A frame of exactly twice that size is the
    // full planes halved (a 2x2 box, what the stretched drawing does at that ratio); any other size is
    // the stretched drawing of `scaledImage`, converted. None when no copy can be made.
    std::optional<platform::YuvPlanes> scaledCopy(int width, int height);

    // The full frame as JPEG at `compressionQuality`; none when encoding fails.
    std::optional<platform::Bytes> frameJPEG(double compressionQuality);

  private:
    // The full frame's planes, converted on the first call; null when they cannot be made.
    const platform::YuvPlanes* planes();

    platform::Image frame_;
    std::optional<platform::YuvPlanes> planes_;
    bool converted_ = false;
};

}  // namespace vivacore
