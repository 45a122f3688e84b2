// Any text into the decoder of "onFaceImage" texts (prefixes removed, Base64 with unknown characters
// skipped, then any image format): no crash, no exit; the prefix is removed wherever it stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Vivacore/Manager/MVLivenessImages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto image = vivacore::decodeBase64ToImage(text);
    if (image && (image->width() <= 0 || image->height() <= 0)) std::abort();

    // The same text cut in two by a prefix decodes to the same result. The cut never falls inside
    // a prefix the text already holds: splitting that one would turn its letters into Base64.
    constexpr std::string_view kPrefix = "data:image/jpg;base64,";
    std::size_t cut = size / 2;
    for (std::size_t at = text.find(kPrefix); at != std::string_view::npos && at < cut;
         at = text.find(kPrefix, at + kPrefix.size())) {
        if (cut < at + kPrefix.size()) cut = at;
    }
    const std::string withPrefix =
        std::string(text.substr(0, cut)) + "data:image/jpg;base64," + std::string(text.substr(cut));
    const auto again = vivacore::decodeBase64ToImage(withPrefix);
    if (image.has_value() != again.has_value()) std::abort();
    if (image && (image->width() != again->width() || image->height() != again->height())) std::abort();
    return 0;
}
