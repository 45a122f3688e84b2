// Any bytes into the decoder of "any image format": no crash, no exit, no oversize allocation.
#include <cstddef>
#include <cstdint>

#include "Platform/Graphics/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = platform::Image::decode({data, size});
    if (image) {
        // Read every row end, so a wrong size or stride shows up under AddressSanitizer.
        volatile std::uint32_t sink = 0;
        for (int y = 0; y < image->height(); ++y) sink = sink + image->pixelAt(image->width() - 1, y);
        if (image->width() * image->height() <= 256 * 256) (void)image->pngData();
    }
    return 0;
}
