/*
 * Builds what the engine tests share: one documents folder for the process, and small JPEGs made
 * in memory and turned into Base64 text as a server would send them.
 */
#include "tests/Vivacore/Manager/EngineFixture.h"

namespace vivacore::test {

std::filesystem::path testDocumentsFolder() {
    // Set up on the first call, so it also works when another file's initialiser asks first.
    static const std::filesystem::path folder = platform::test::useDocumentsFolder("engine-docs");
    return folder;
}

namespace {
const auto kDocumentsSetEarly = testDocumentsFolder();
}  // namespace

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    static const char* kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Missing bytes count as zero and their characters become "=": {1} gives "AQ==".
        const uint32_t b0 = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                       b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        out += kChars[(group >> 18) & 63];
        out += kChars[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kChars[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kChars[group & 63] : '=';
    }
    return out;
}

std::string base64JPEG(int width, int height) {
    std::vector<std::uint8_t> bgra(static_cast<size_t>(width) * height * 4, 0xff);
    // Varies the first byte of each pixel, wrapping after 64 pixels.
    for (size_t i = 0; i < bgra.size(); i += 4) bgra[i] = static_cast<std::uint8_t>(i);
    const auto image = platform::Image::copyOf(bgra.data(), width, height, static_cast<size_t>(width) * 4);
    return base64Encode(*image.jpegData(0.9));
}

}  // namespace vivacore::test
