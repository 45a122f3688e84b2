#include "Vivacore/Manager/MVLivenessImages.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Graphics/BitmapContext.h"

namespace vivacore {

namespace {

constexpr std::string_view kDataURLPrefix = "data:image/jpg;base64,";

constexpr std::array<std::int8_t, 256> makeAlphabet() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    constexpr std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < chars.size(); ++i)
        table[static_cast<unsigned char>(chars[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kAlphabet = makeAlphabet();

// Base64 with unknown characters skipped. The remaining characters, padding included, must come in
// groups of four, with padding ("=" or "==") only at the very end.
std::optional<std::vector<std::uint8_t>> decodeBase64IgnoringUnknown(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int count = 0;    // alphabet characters in the current group
    int padding = 0;  // "=" seen
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '=') {
            ++padding;
            if (padding > 2) return std::nullopt;
            continue;
        }
        const int v = kAlphabet[c];
        if (v < 0) continue;
        if (padding > 0) return std::nullopt;  // data after padding
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            count = 0;
        }
    }
    if ((count + padding) % 4 != 0) return std::nullopt;
    if (count == 2 && padding == 2) {
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (count == 3 && padding == 1) {
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    } else if (count != 0 || padding != 0) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<platform::Image> decodeBase64ToImage(std::string_view base64String) {
    std::string text;
    text.reserve(base64String.size());
    for (std::size_t at = 0;;) {
        const std::size_t next = base64String.find(kDataURLPrefix, at);
        text.append(base64String.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + kDataURLPrefix.size();
    }
    const auto bytes = decodeBase64IgnoringUnknown(text);
    if (!bytes) return std::nullopt;
    return platform::Image::decode(*bytes);
}

std::optional<platform::Image> imageFromSampleBuffer(const platform::SampleBuffer& sampleBuffer) {
    const auto& pixelBuffer = sampleBuffer.imageBuffer();
    if (!pixelBuffer) return std::nullopt;
    using Lock = platform::PixelBuffer::LockFlags;
    pixelBuffer->lockBaseAddress(Lock::readOnly);
    const auto context = platform::BitmapContext::create(
        pixelBuffer->baseAddress(), pixelBuffer->width(), pixelBuffer->height(), 8, pixelBuffer->bytesPerRow(),
        platform::ColorSpace::deviceRGB, platform::kBitmapByteOrder32Little | platform::kImageAlphaPremultipliedFirst,
        pixelBuffer);  // a delivered frame never changes: the image shares its memory
    std::optional<platform::Image> image;
    if (context) image = context->makeImage();
    pixelBuffer->unlockBaseAddress(Lock::readOnly);
    return image;
}

std::optional<platform::Image> scaledImage(const platform::Image& image, int width, int height) {
    auto context = platform::BitmapContext::imageContext(width, height, false, 1.0);
    if (!context) return std::nullopt;
    context->drawImage(image, 0, 0, width, height);
    return context->makeImage();
}

const platform::YuvPlanes* MVFramePictures::planes() {
    if (!converted_) {
        converted_ = true;
        planes_ = platform::YuvPlanes::fromImage(frame_);
    }
    return planes_ ? &*planes_ : nullptr;
}

std::optional<platform::YuvPlanes> MVFramePictures::scaledCopy(int width, int height) {
    if (frame_.width() == 2 * width && frame_.height() == 2 * height) {
        const auto* full = planes();
        if (!full) return std::nullopt;
        return full->halved();
    }
    const auto scaled = scaledImage(frame_, width, height);
    if (!scaled) return std::nullopt;
    return platform::YuvPlanes::fromImage(*scaled);
}

std::optional<platform::Bytes> MVFramePictures::frameJPEG(double compressionQuality) {
    const auto* full = planes();
    if (!full) return std::nullopt;
    return full->jpegData(compressionQuality);
}

}  // namespace vivacore
