#include "Platform/Graphics/YuvPlanes.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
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
#if defined(__x86_64__)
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

namespace {

// JPEG's full-range YCbCr in 15-bit fixed point. Each chroma sample comes from the sums of its 2x2
// block's channels (the mean of the block's chroma, as a 2x2 downsampling of per-pixel chroma gives,
// up to rounding). Rounding by one half less one keeps the largest sums at 255.
constexpr int kYB = 3736, kYG = 19235, kYR = 9798;        // 0.114, 0.587, 0.299
constexpr int kCbB = 16384, kCbG = -10855, kCbR = -5529;  // 0.5, -0.331264, -0.168736
constexpr int kCrB = -2664, kCrG = -13720, kCrR = 16384;  // -0.081312, -0.418688, 0.5
constexpr int kYRound = 1 << 14;
constexpr int kCRound = (128 << 17) + (1 << 16) - 1;

inline std::uint8_t lumaOf(const std::uint8_t* p) {
    return static_cast<std::uint8_t>((kYB * p[0] + kYG * p[1] + kYR * p[2] + kYRound) >> 15);
}

// One 2x2 block at column x of rows a and b (b may be a again), `last` the last column: the Y of its
// pixels in rows ya and yb (yb null when the block has one row), its chroma into cb and cr.
inline void convertBlock(const std::uint8_t* a, const std::uint8_t* b, int x, int last, std::uint8_t* ya,
                         std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
    const int x1 = std::min(x + 1, last);
    const std::uint8_t* p[4] = {a + 4 * x, a + 4 * x1, b + 4 * x, b + 4 * x1};
    ya[x] = lumaOf(p[0]);
    if (x1 != x) ya[x1] = lumaOf(p[1]);
    if (yb) {
        yb[x] = lumaOf(p[2]);
        if (x1 != x) yb[x1] = lumaOf(p[3]);
    }
    const int sb = p[0][0] + p[1][0] + p[2][0] + p[3][0];
    const int sg = p[0][1] + p[1][1] + p[2][1] + p[3][1];
    const int sr = p[0][2] + p[1][2] + p[2][2] + p[3][2];
    cb[x / 2] = static_cast<std::uint8_t>((kCbB * sb + kCbG * sg + kCbR * sr + kCRound) >> 17);
    cr[x / 2] = static_cast<std::uint8_t>((kCrB * sb + kCrG * sg + kCrR * sr + kCRound) >> 17);
}

#if defined(__x86_64__)
// Two 16-bit coefficients in each 32-bit lane, for _mm_madd_epi16 over (B, R) and (G, A) lanes.
inline __m128i coefficients(int low, int high) {
    return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16) |
                                           static_cast<std::uint16_t>(low)));
}

// Columns [0, width & ~7) of one row pair, eight pixels a step: (B, R) and (G, A) of each pixel as
// 16-bit pairs, multiplied and summed in one step each.
int convertRowsSse2(const std::uint8_t* a, const std::uint8_t* b, int x, int width, std::uint8_t* ya, std::uint8_t* yb,
                    std::uint8_t* cb, std::uint8_t* cr) {
    const __m128i mask = _mm_set1_epi32(0x00FF00FF);
    const __m128i yBR = coefficients(kYB, kYR), yGA = coefficients(kYG, 0);
    const __m128i cbBR = coefficients(kCbB, kCbR), cbGA = coefficients(kCbG, 0);
    const __m128i crBR = coefficients(kCrB, kCrR), crGA = coefficients(kCrG, 0);
    const __m128i yRound = _mm_set1_epi32(kYRound), cRound = _mm_set1_epi32(kCRound);
    auto luma8 = [&](__m128i p0, __m128i p1) {
        auto luma4 = [&](__m128i p) {
            const __m128i br = _mm_and_si128(p, mask);
            const __m128i ga = _mm_and_si128(_mm_srli_epi32(p, 8), mask);
            const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, yBR), _mm_madd_epi16(ga, yGA));
            return _mm_srli_epi32(_mm_add_epi32(sum, yRound), 15);
        };
        const __m128i words = _mm_packs_epi32(luma4(p0), luma4(p1));
        return _mm_packus_epi16(words, words);
    };
    // The (B, R) or (G, A) sums of the four 2x2 blocks of eight columns.
    auto blockSums = [](__m128i top0, __m128i top1, __m128i bottom0, __m128i bottom1) {
        auto pairs = [](__m128i v) {
            const __m128i h = _mm_add_epi16(v, _mm_srli_epi64(v, 32));
            return _mm_shuffle_epi32(h, _MM_SHUFFLE(3, 1, 2, 0));
        };
        return _mm_unpacklo_epi64(pairs(_mm_add_epi16(top0, bottom0)), pairs(_mm_add_epi16(top1, bottom1)));
    };
    auto chroma4 = [&](__m128i br, __m128i ga, __m128i kBR, __m128i kGA) {
        const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, kBR), _mm_madd_epi16(ga, kGA));
        const __m128i words = _mm_packs_epi32(_mm_srli_epi32(_mm_add_epi32(sum, cRound), 17), _mm_setzero_si128());
        return _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * x));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * x + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 4 * x + 16));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(ya + x), luma8(a0, a1));
        if (yb) _mm_storel_epi64(reinterpret_cast<__m128i*>(yb + x), luma8(b0, b1));
        auto br = [&](__m128i v) { return _mm_and_si128(v, mask); };
        auto ga = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 8), mask); };
        const __m128i sumBR = blockSums(br(a0), br(a1), br(b0), br(b1));
        const __m128i sumGA = blockSums(ga(a0), ga(a1), ga(b0), ga(b1));
        const int cb4 = chroma4(sumBR, sumGA, cbBR, cbGA);
        const int cr4 = chroma4(sumBR, sumGA, crBR, crGA);
        std::memcpy(cb + x / 2, &cb4, 4);
        std::memcpy(cr + x / 2, &cr4, 4);
    }
    return x;
}

// The same as `convertRowsSse2`, sixteen pixels a step. 256-bit packs and shuffles work within each
// 128-bit half, so results are put back in column order with 64-bit permutes.
#define MV_AVX2 __attribute__((target("avx2")))

MV_AVX2 inline __m256i coefficients256(int low, int high) {
    return _mm256_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16) |
                                              static_cast<std::uint16_t>(low)));
}

MV_AVX2 inline __m256i channelsBR(__m256i p) { return _mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF)); }
MV_AVX2 inline __m256i channelsGA(__m256i p) {
    return _mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(0x00FF00FF));
}

// Y of eight pixels as 32-bit lanes.
MV_AVX2 inline __m256i luma8(__m256i p) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(channelsBR(p), coefficients256(kYB, kYR)),
                                         _mm256_madd_epi16(channelsGA(p), coefficients256(kYG, 0)));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kYRound)), 15);
}

// Y of sixteen pixels as bytes in column order.
MV_AVX2 inline __m128i luma16(__m256i p0, __m256i p1) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(luma8(p0), luma8(p1)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm_unpacklo_epi64(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
}

// Channel sums of the 2x2 blocks: within each 128-bit half, the blocks of v's four pixels in the low
// 64 bits.
MV_AVX2 inline __m256i pairSums(__m256i v) {
    return _mm256_shuffle_epi32(_mm256_add_epi16(v, _mm256_srli_epi64(v, 32)), _MM_SHUFFLE(3, 1, 2, 0));
}

// Eight chroma samples as bytes in column order, from block sums in the order 0 1 4 5 | 2 3 6 7.
MV_AVX2 inline __m128i chroma8(__m256i br, __m256i ga, int kB, int kG, int kR) {
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(br, coefficients256(kB, kR)), _mm256_madd_epi16(ga, coefficients256(kG, 0)));
    const __m256i c = _mm256_permute4x64_epi64(_mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(kCRound)), 17),
                                               _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i words = _mm256_packs_epi32(c, _mm256_setzero_si256());
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
}

MV_AVX2 int convertRowsAvx2(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytesPerRow, int width,
                            std::uint8_t* ya, std::uint8_t* yb, std::uint8_t* cb, std::uint8_t* cr) {
    const std::uint8_t* next = a + 2 * bytesPerRow;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        // The next row pair, a row pair's work ahead: the frame is read once, so its misses would
        // stall this loop (a prefetch never faults, past the last row too).
        _mm_prefetch(reinterpret_cast<const char*>(next + 4 * x), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(next + bytesPerRow + 4 * x), _MM_HINT_T0);
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * x));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4 * x + 32));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * x));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4 * x + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ya + x), luma16(a0, a1));
        if (yb) _mm_storeu_si128(reinterpret_cast<__m128i*>(yb + x), luma16(b0, b1));
        const __m256i br = _mm256_unpacklo_epi64(pairSums(_mm256_add_epi16(channelsBR(a0), channelsBR(b0))),
                                                 pairSums(_mm256_add_epi16(channelsBR(a1), channelsBR(b1))));
        const __m256i ga = _mm256_unpacklo_epi64(pairSums(_mm256_add_epi16(channelsGA(a0), channelsGA(b0))),
                                                 pairSums(_mm256_add_epi16(channelsGA(a1), channelsGA(b1))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), chroma8(br, ga, kCbB, kCbG, kCbR));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), chroma8(br, ga, kCrB, kCrG, kCrR));
    }
    return x;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void bgraToYuv420(const std::uint8_t* bgra, int width, int height, std::size_t bytesPerRow, std::uint8_t* y,
                  std::uint8_t* cb, std::uint8_t* cr) {
    const int chromaWidth = (width + 1) / 2;
    for (int row = 0; row < height; row += 2) {
        const std::uint8_t* a = bgra + static_cast<std::size_t>(row) * bytesPerRow;
        const bool pair = row + 1 < height;
        const std::uint8_t* b = pair ? a + bytesPerRow : a;
        std::uint8_t* ya = y + static_cast<std::size_t>(row) * width;
        std::uint8_t* yb = pair ? ya + width : nullptr;
        std::uint8_t* cbRow = cb + static_cast<std::size_t>(row / 2) * chromaWidth;
        std::uint8_t* crRow = cr + static_cast<std::size_t>(row / 2) * chromaWidth;
        int x = 0;
#if defined(__x86_64__)
        if (kHasAvx2) x = convertRowsAvx2(a, b, bytesPerRow, width, ya, yb, cbRow, crRow);
        x = convertRowsSse2(a, b, x, width, ya, yb, cbRow, crRow);
#endif
        for (; x < width; x += 2) convertBlock(a, b, x, width - 1, ya, yb, cbRow, crRow);
    }
}

YuvPlanes::YuvPlanes(int width, int height)
    : width_(width),
      height_(height),
      // Not cleared: every sample is written before the planes are handed out.
      memory_(new (std::nothrow)
                  std::uint8_t[offset(cr) + static_cast<std::size_t>(planeWidth(cr)) * planeHeight(cr)]) {}

std::size_t YuvPlanes::offset(Plane p) const {
    const std::size_t ySize = static_cast<std::size_t>(width_) * height_;
    const std::size_t cSize = static_cast<std::size_t>(planeWidth(cb)) * planeHeight(cb);
    return p == y ? 0 : p == cb ? ySize : ySize + cSize;
}

std::optional<YuvPlanes> YuvPlanes::fromImage(const Image& image) {
    YuvPlanes planes(image.width(), image.height());
    if (!planes.memory_) return std::nullopt;
    bgraToYuv420(image.data(), image.width(), image.height(), image.bytesPerRow(), planes.mutablePlane(y),
                 planes.mutablePlane(cb), planes.mutablePlane(cr));
    return planes;
}

std::optional<YuvPlanes> YuvPlanes::halved() const {
    YuvPlanes out((width_ + 1) / 2, (height_ + 1) / 2);
    if (!out.memory_) return std::nullopt;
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
    return detail::compressJpeg(
        tjBufSize(width_, height_, TJSAMP_420), [&](unsigned char** buffer, unsigned long* size, int flags) {
            return tjCompressFromYUVPlanes(tj, src, width_, strides, height_, TJSAMP_420, buffer, size, quality, flags);
        });
}

}  // namespace platform
