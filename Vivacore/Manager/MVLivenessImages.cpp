/*
 * Decodes the server's face picture and prepares the camera frames to be sent. Face text runs in
 * pieces through a Base64 decoder that keeps its state between them, and the resulting bytes go to
 * the platform's image reader. For frames, one conversion to planes is kept and shared by the
 * full-size JPEG and the half-size copy, while other sizes are drawn and converted separately.
 */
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
    // -1 marks characters outside the alphabet, since 0 is the value of "A".
    for (auto& v : table) v = -1;
    constexpr std::string_view chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < chars.size(); ++i)
        table[static_cast<unsigned char>(chars[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kAlphabet = makeAlphabet();

// Base64 with unknown characters skipped, fed in pieces. The remaining characters, padding included,
// must come in groups of four, with padding ("=" or "==") only at the very end.
class Base64Decoder {
  public:
    // Four characters give three bytes, so a text of 1000 characters reserves 750.
    explicit Base64Decoder(std::size_t sizeHint) { out_.reserve(sizeHint / 4 * 3); }

    void feed(std::string_view text) {
        for (const char ch : text) {
            if (failed_) return;
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c == '=') {
                if (++padding_ > 2) failed_ = true;
                continue;
            }
            const int v = kAlphabet[c];
            if (v < 0) continue;
            if (padding_ > 0) {  // data after padding
                failed_ = true;
                return;
            }
            // Each character adds six bits. "TWFu" has the values 19, 22, 5 and 46, which make
            // 0x4D616E and so the bytes 4D, 61 and 6E.
            group_ = (group_ << 6) | static_cast<std::uint32_t>(v);
            if (++count_ == 4) {
                out_.push_back(static_cast<std::uint8_t>(group_ >> 16));
                out_.push_back(static_cast<std::uint8_t>(group_ >> 8));
                out_.push_back(static_cast<std::uint8_t>(group_));
                group_ = 0;
                count_ = 0;
            }
        }
    }

    // Callable only on an rvalue, because it moves the bytes out and leaves the decoder spent.
    std::optional<std::vector<std::uint8_t>> finish() && {
        if (failed_ || (count_ + padding_) % 4 != 0) return std::nullopt;
        if (count_ == 2 && padding_ == 2) {
            // Two characters hold 12 bits, of which the low four are filler: "TQ==" gives 1232,
            // and 1232 >> 4 is the byte 77.
            out_.push_back(static_cast<std::uint8_t>(group_ >> 4));
        } else if (count_ == 3 && padding_ == 1) {
            // Three characters hold 18 bits, the low two being filler: "TWE=" gives the bytes 77
            // and 97.
            out_.push_back(static_cast<std::uint8_t>(group_ >> 10));
            out_.push_back(static_cast<std::uint8_t>(group_ >> 2));
        } else if (count_ != 0 || padding_ != 0) {
            return std::nullopt;
        }
        return std::move(out_);
    }

  private:
    std::vector<std::uint8_t> out_;
    std::uint32_t group_ = 0;
    int count_ = 0;    // alphabet characters in the current group
    int padding_ = 0;  // "=" seen
    bool failed_ = false;
};

}  // namespace

std::optional<platform::Image> decodeBase64ToImage(std::string_view base64String) {
    // The pieces between the prefixes go straight into the decoder: no copy of the text is made.
    Base64Decoder decoder(base64String.size());
    // The prefix must be cut out, not left to the decoder, because its letters belong to the
    // Base64 alphabet and would be decoded as data. A group of four may continue across a removed
    // prefix.
    for (std::size_t at = 0;;) {
        const std::size_t next = base64String.find(kDataURLPrefix, at);
        decoder.feed(base64String.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
        if (next == std::string_view::npos) break;
        at = next + kDataURLPrefix.size();
    }
    const auto bytes = std::move(decoder).finish();
    if (!bytes) return std::nullopt;
    return platform::Image::decode(*bytes);
}

std::optional<platform::Image> scaledImage(const platform::Image& image, int width, int height) {
    auto context = platform::BitmapContext::imageContext(width, height, false, 1.0);
    if (!context) return std::nullopt;
    context->drawImage(image, 0, 0, width, height);
    return context->makeImage();
}

const platform::YuvPlanes* MVFramePictures::planes() {
    if (!converted_) {
        // Set before the conversion, so a failed one is not tried again and later calls return
        // null too.
        converted_ = true;
        planes_ = platform::YuvPlanes::fromImage(frame_);
    }
    return planes_ ? &*planes_ : nullptr;
}

std::optional<platform::YuvPlanes> MVFramePictures::scaledCopy(int width, int height) {
    // For a 640 by 360 copy, a 1280 by 720 frame takes this path.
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
