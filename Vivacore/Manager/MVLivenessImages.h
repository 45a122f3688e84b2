#pragma once

#include <optional>
#include <string_view>

#include "Platform/Capture/SampleBuffer.h"
#include "Platform/Graphics/Image.h"

namespace vivacore {

// The face image of an "onFaceImage" text: every "data:image/jpg;base64," removed, the rest decoded as
// Base64 skipping characters outside its alphabet, then read as any image format the platform reads.
// None when the text or the bytes do not decode.
std::optional<platform::Image> decodeBase64ToImage(std::string_view base64String);

// The frame's pixels as an image (scale 1, orientation up), read through a bitmap context over the
// pixel buffer's memory, which the image shares; none for a buffer without pixels.
std::optional<platform::Image> imageFromSampleBuffer(const platform::SampleBuffer& sampleBuffer);

// `image` drawn stretched into `width` by `height` pixels of a non-opaque image context at scale 1.
std::optional<platform::Image> scaledImage(const platform::Image& image, int width, int height);

}  // namespace vivacore
