#include "Platform/Graphics/YuvPlanes.h"

#include <turbojpeg.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Graphics/TurboJpeg.h"

namespace platform {

namespace {

// (a + b + c + d + 2) / 4 over the 2x2 block at column 2x of rows a and b.
inline std::uint8_t boxMean(const std::uint8_t* a, const std::uint8_t* b, int x) {
    return static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
}

// Output columns [0, count) of one row pair, `count` a multiple of 16 where SIMD is used.
int halveRowsSimd(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int count) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i two = _mm_set1_epi16(2);
    // Sixteen outputs from 32 bytes of each row: even and odd bytes widened to 16 bits and summed.
    auto sums = [&](__m128i ra, __m128i rb) {
        const __m128i even = _mm_add_epi16(_mm_and_si128(ra, lowBytes), _mm_and_si128(rb, lowBytes));
        const __m128i odd = _mm_add_epi16(_mm_srli_epi16(ra, 8), _mm_srli_epi16(rb, 8));
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(even, odd), two), 2);
    };
    for (; x + 16 <= count; x += 16) {
        const auto* pa = reinterpret_cast<const __m128i*>(a + 2 * x);
        const auto* pb = reinterpret_cast<const __m128i*>(b + 2 * x);
        const __m128i lo = sums(_mm_loadu_si128(pa), _mm_loadu_si128(pb));
        const __m128i hi = sums(_mm_loadu_si128(pa + 1), _mm_loadu_si128(pb + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < count; ++x) out[x] = boxMean(a, b, x);
    return x;
}

}  // namespace

void halvePlane(const std::uint8_t* src, int width, int height, std::size_t srcStride, std::uint8_t* dst,
                std::size_t dstStride) {
    const int outWidth = (width + 1) / 2;
    const int outHeight = (height + 1) / 2;
    const int pairs = width / 2;  // output columns with a full 2-sample block
    for (int oy = 0; oy < outHeight; ++oy) {
        const std::uint8_t* a = src + static_cast<std::size_t>(2 * oy) * srcStride;
        const std::uint8_t* b = 2 * oy + 1 < height ? a + srcStride : a;
        std::uint8_t* out = dst + static_cast<std::size_t>(oy) * dstStride;
        halveRowsSimd(a, b, out, pairs);
        if (outWidth > pairs) out[pairs] = static_cast<std::uint8_t>((2 * a[width - 1] + 2 * b[width - 1] + 2) >> 2);
    }
}

YuvPlanes::YuvPlanes(int width, int height)
    : width_(width),
      height_(height),
      // Not cleared: every sample is written before the planes are handed out.
      memory_(new std::uint8_t[offset(cr) + static_cast<std::size_t>(planeWidth(cr)) * planeHeight(cr)]) {}

std::size_t YuvPlanes::offset(Plane p) const {
    const std::size_t ySize = static_cast<std::size_t>(width_) * height_;
    const std::size_t cSize = static_cast<std::size_t>(planeWidth(cb)) * planeHeight(cb);
    return p == y ? 0 : p == cb ? ySize : ySize + cSize;
}

std::optional<YuvPlanes> YuvPlanes::fromImage(const Image& image) {
    tjhandle tj = detail::jpegCompressor();
    if (!tj) return std::nullopt;
    YuvPlanes planes(image.width(), image.height());
    unsigned char* dst[3] = {planes.mutablePlane(y), planes.mutablePlane(cb), planes.mutablePlane(cr)};
    int strides[3] = {planes.planeWidth(y), planes.planeWidth(cb), planes.planeWidth(cr)};
    if (tjEncodeYUVPlanes(tj, image.data(), image.width(), static_cast<int>(image.bytesPerRow()), image.height(),
                          TJPF_BGRA, dst, strides, TJSAMP_420, 0) != 0) {
        return std::nullopt;
    }
    return planes;
}

YuvPlanes YuvPlanes::halved() const {
    YuvPlanes out((width_ + 1) / 2, (height_ + 1) / 2);
    for (Plane p : {y, cb, cr}) {
        halvePlane(plane(p), planeWidth(p), planeHeight(p), planeWidth(p), out.mutablePlane(p), out.planeWidth(p));
    }
    return out;
}

std::optional<Bytes> YuvPlanes::jpegData(double compressionQuality) const {
    tjhandle tj = detail::jpegCompressor();
    if (!tj) return std::nullopt;
    const int quality = detail::jpegQuality(compressionQuality);
    const unsigned char* src[3] = {plane(y), plane(cb), plane(cr)};
    const int strides[3] = {planeWidth(y), planeWidth(cb), planeWidth(cr)};
    return detail::compressJpeg([&](unsigned char** buffer, unsigned long* size) {
        return tjCompressFromYUVPlanes(tj, src, width_, strides, height_, TJSAMP_420, buffer, size, quality, 0);
    });
}

}  // namespace platform
