/*
 * Turns JPEG and PNG bytes into immutable BGRA images and back. Decoding picks a format by
 * signature, checks the size stated in the header against the limits, and only then allocates
 * pixels, through TurboJPEG for JPEG and Cairo for PNG. Either way the result is a shared pointer
 * whose deleter knows how the memory was obtained, so an image need not. The JPEG compressor and
 * its output buffer are kept per thread for the encoders, while decompressors live for one call.
 */
#include "Platform/Graphics/Image.h"

#include <cairo.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "Platform/Graphics/TurboJpeg.h"
#include "Platform/Graphics/YuvPlanes.h"

namespace platform {
namespace {

// Sole owner of a TurboJPEG handle, which may be null when creation failed. Copying is deleted
// because two owners would destroy the same handle twice.
struct TjHandle {
    tjhandle handle;
    explicit TjHandle(tjhandle h) : handle(h) {}
    ~TjHandle() {
        if (handle) tjDestroy(handle);
    }
    TjHandle(const TjHandle&) = delete;
    TjHandle& operator=(const TjHandle&) = delete;
};

// Takes 64-bit values since a PNG header can state sizes beyond int. The side checks come first,
// so the product stays small. Both limits matter: 8000 x 4000 is exactly 32,000,000 pixels and
// passes, while 8192 x 4096 has allowed sides but 33,554,432 pixels and fails.
bool withinLimits(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= Image::kMaxDecodeDimension && height <= Image::kMaxDecodeDimension &&
           width * height <= Image::kMaxDecodePixels;
}

// The size a JPEG's header states, read with `tj` (none without a handle or a header that parses).
std::optional<Image::PixelSize> jpegHeaderSize(tjhandle tj, std::span<const std::uint8_t> bytes) {
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (!tj || tjDecompressHeader3(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                                   &subsamp, &colorspace) != 0) {
        return std::nullopt;
    }
    return Image::PixelSize{width, height};
}

std::optional<Image> decodeJpeg(std::span<const std::uint8_t> bytes, double scale) {
    // A fresh decompressor for every picture. A handle carries state from one picture into the next (a
    // file that failed part-way, or whose header was too large, can make the next good one fail), so a
    // kept handle would make the result depend on what was decoded before. Decoding is never on a
    // per-frame path, and the handle costs far less than the decoding.
    const TjHandle decompressor(tjInitDecompress());
    tjhandle tj = decompressor.handle;
    const auto size = jpegHeaderSize(tj, bytes);
    if (!size || !withinLimits(size->width, size->height)) return std::nullopt;
    const int width = static_cast<int>(size->width), height = static_cast<int>(size->height);
    const std::size_t bytesPerRow = static_cast<std::size_t>(width) * 4;
    // Up to 128,000,000 bytes at the pixel limit, so a refused allocation is reported as no image
    // instead of an exception.
    std::shared_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[bytesPerRow * height]);
    if (!pixels) return std::nullopt;
    // A warning (such as a truncated file) counts as a failure: a partly grey picture is no image.
    if (tjDecompress2(tj, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.get(), width,
                      static_cast<int>(bytesPerRow), height, TJPF_BGRA,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
        return std::nullopt;
    }
    // The aliasing constructor shares ownership with the array pointer, so `delete[]` still runs
    // when the last image goes, although the image holds a pointer to a single byte type.
    return Image(width, height, bytesPerRow, std::shared_ptr<const std::uint8_t>(pixels, pixels.get()), scale);
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow a signed
// int. The bytes 00 00 02 80 give 640.
std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool isJpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool isPng(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0;
}

// Signature (8), IHDR length (4), "IHDR" (4), width (4), height (4).
std::optional<Image::PixelSize> pngHeaderSize(std::span<const std::uint8_t> bytes) {
    // 33 bytes cover the signature and the whole IHDR chunk: 8 + 4 + 4 + 13 data bytes + 4 of
    // checksum. The checksum itself is not checked here.
    if (!isPng(bytes) || bytes.size() < 33 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    return Image::PixelSize{readBigEndian32(bytes.data() + 16), readBigEndian32(bytes.data() + 20)};
}

// Read position over the encoded bytes, passed to Cairo as the closure of `readPngChunk`. It
// borrows the bytes and is needed only while the surface is being created.
struct PngReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

cairo_status_t readPngChunk(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    // `offset` never passes the size, so the subtraction cannot wrap, as adding `length` to the
    // offset might. A short read is an error, which makes a truncated file fail.
    if (reader->bytes.size() - reader->offset < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Takes over the caller's reference to the surface. The pixels belong to the surface, so the
// deleter ignores its pointer and destroys the surface instead; the caller must not destroy it as
// well.
std::shared_ptr<const std::uint8_t> adoptSurface(cairo_surface_t* surface) {
    return std::shared_ptr<const std::uint8_t>(cairo_image_surface_get_data(surface),
                                               [surface](const std::uint8_t*) { cairo_surface_destroy(surface); });
}

std::optional<Image> decodePng(std::span<const std::uint8_t> bytes, double scale) {
    // The header's dimensions are checked here, before the reader allocates for them.
    const auto size = pngHeaderSize(bytes);
    if (!size || !withinLimits(size->width, size->height)) return std::nullopt;

    PngReader reader{bytes};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readPngChunk, &reader);
    // Cairo reports failure through an error surface rather than null, so it is checked by status
    // and still destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32) {
        // Opaque pictures come as RGB24, whose fourth byte is undefined: paint onto ARGB32.
        cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(argb);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        surface = argb;
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return std::nullopt;
        }
    }
    // Cairo requires a flush before a surface's memory is read directly, as the image does from
    // here on.
    cairo_surface_flush(surface);
    const auto bytesPerRow = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    // The stride is Cairo's choice, so it is asked for rather than computed from the width.
    return Image(width, height, bytesPerRow, adoptSurface(surface), scale);
}

cairo_status_t appendPngChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Bytes*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

namespace detail {

tjhandle jpegCompressor() {
    // Made on a thread's first call and destroyed when the thread ends. If creation fails, the
    // null handle stays for the rest of that thread's life.
    thread_local TjHandle h(tjInitCompress());
    return h.handle;
}

// The buffer only grows, and growing discards its contents, so a returned pointer holds until a
// larger request on the same thread. The buffer keeps ownership; callers copy the result out and
// do not free it.
unsigned char* jpegOutputBuffer(unsigned long size) {
    struct Buffer {
        unsigned char* data = nullptr;
        unsigned long size = 0;
        ~Buffer() { tjFree(data); }
    };
    thread_local Buffer buffer;
    if (buffer.size < size) {
        tjFree(buffer.data);
        // `tjAlloc` takes an int, so a larger size is refused before the cast could change it.
        buffer.data = size <= static_cast<unsigned long>(std::numeric_limits<int>::max())
                          ? tjAlloc(static_cast<int>(size))
                          : nullptr;
        // After a failure the recorded size is 0, so the next request tries to allocate again.
        buffer.size = buffer.data ? size : 0;
    }
    return buffer.data;
}

// 0.8 gives 80. 0.004 rounds to 0 and is raised to 1, TurboJPEG's lowest quality. Infinity counts
// as 0 and so gives 1, not 100.
int jpegQuality(double compressionQuality) {
    const double q = std::isfinite(compressionQuality) ? std::clamp(compressionQuality, 0.0, 1.0) : 0.0;
    return std::clamp(static_cast<int>(std::lround(q * 100)), 1, 100);
}

}  // namespace detail

Image::Image(int width, int height, std::size_t bytesPerRow, std::shared_ptr<const std::uint8_t> pixels, double scale)
    : width_(width), height_(height), bytesPerRow_(bytesPerRow), scale_(scale), pixels_(std::move(pixels)) {
    // Checks the member `pixels_`, because the parameter has already been moved from.
    assert(width > 0 && height > 0 && bytesPerRow >= static_cast<std::size_t>(width) * 4 && pixels_);
    assert(scale > 0);
}

// Row padding is dropped: a width of 3 with 16 bytes per row copies 12 bytes of each row. Only
// those bytes are read, so the last source row needs no padding. The sizes are not checked before
// the allocation; callers pass positive ones.
Image Image::copyOf(const std::uint8_t* bgra, int width, int height, std::size_t bytesPerRow, double scale) {
    const std::size_t packed = static_cast<std::size_t>(width) * 4;
    std::shared_ptr<std::uint8_t[]> pixels(new std::uint8_t[packed * height]);
    if (bytesPerRow == packed) {
        std::memcpy(pixels.get(), bgra, packed * height);
    } else {
        for (int y = 0; y < height; ++y) std::memcpy(pixels.get() + y * packed, bgra + y * bytesPerRow, packed);
    }
    return Image(width, height, packed, std::shared_ptr<const std::uint8_t>(pixels, pixels.get()), scale);
}

std::optional<Image> Image::decode(std::span<const std::uint8_t> bytes, double scale) {
    // `!(scale > 0)` refuses NaN as well as zero and negative scales.
    if (bytes.size() < 8 || bytes.size() > kMaxDecodeBytes || !(scale > 0)) return std::nullopt;
    if (isJpeg(bytes)) return decodeJpeg(bytes, scale);
    if (isPng(bytes)) return decodePng(bytes, scale);
    return std::nullopt;
}

// The stated size is returned as it stands, so callers that go on to allocate must apply the
// limits themselves.
std::optional<Image::PixelSize> Image::headerSize(std::span<const std::uint8_t> bytes) {
    if (isPng(bytes)) return pngHeaderSize(bytes);
    if (!isJpeg(bytes)) return std::nullopt;
    const TjHandle decompressor(tjInitDecompress());
    return jpegHeaderSize(decompressor.handle, bytes);
}

std::optional<Bytes> Image::jpegData(double compressionQuality) const {
    // Through YUV planes: their conversion is faster than TurboJPEG's own from BGRA.
    const auto planes = YuvPlanes::fromImage(*this);
    if (!planes) return std::nullopt;
    return planes->jpegData(compressionQuality);
}

std::optional<Bytes> Image::pngData() const {
    // Cairo only reads the memory of a surface that is written to a stream.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(pixels_.get()), CAIRO_FORMAT_ARGB32, width_, height_, static_cast<int>(bytesPerRow_));
    Bytes out;
    // The status is tested first, since Cairo refuses some strides by returning an error surface.
    // Bytes written before a failure are dropped with `out`.
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                    cairo_surface_write_to_png_stream(surface, appendPngChunk, &out) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!ok) return std::nullopt;
    return out;
}

std::uint32_t Image::pixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    std::uint32_t word;
    // The copy avoids reading a word through a byte pointer that may not be aligned for it. B, G,
    // R, A bytes 01 02 03 FF read as 0xFF030201 on a little-endian machine.
    std::memcpy(&word, pixels_.get() + static_cast<std::size_t>(y) * bytesPerRow_ + static_cast<std::size_t>(x) * 4, 4);
    return word;
}

}  // namespace platform
