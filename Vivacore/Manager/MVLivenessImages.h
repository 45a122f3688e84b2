#pragma once

#include <optional>
#include <string_view>

#include "Platform/Graphics/Image.h"

namespace vivacore {

// The face image of an "onFaceImage" text: every "data:image/jpg;base64," removed, the rest decoded as
// Base64 skipping characters outside its alphabet, then read as any image format the platform reads.
// None when the text or the bytes do not decode.
std::optional<platform::Image> decodeBase64ToImage(std::string_view base64String);

}  // namespace vivacore
