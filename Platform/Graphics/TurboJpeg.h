#pragma once

// Internal to the platform: the TurboJPEG compressor shared by the image and plane encoders.

#include <turbojpeg.h>

#include <optional>

#include "Platform/Graphics/Image.h"

namespace platform::detail {

// This thread's TurboJPEG compressor (handles are not thread-safe and costly to make per frame), or
// null when TurboJPEG cannot make one.
tjhandle jpegCompressor();

// A compression quality in 0..1 (clamped; not finite counts as 0) as TurboJPEG's 1..100.
int jpegQuality(double compressionQuality);

// This thread's output buffer of at least `size` bytes, kept between calls; null when it cannot grow.
unsigned char* jpegOutputBuffer(unsigned long size);

// Runs `compress(buffer, size, flags)`, a TurboJPEG compression call, into this thread's output buffer
// made `worstCase` bytes (tjBufSize of the picture) so that TurboJPEG never grows it (the flags hold
// TJFLAG_NOREALLOC), and returns the bytes written, or none when it reports a failure. A buffer kept
// between frames costs neither the clearing of a fresh worst-case buffer nor the copies of one grown
// as TurboJPEG writes.
template <typename Compress>
std::optional<Bytes> compressJpeg(unsigned long worstCase, Compress&& compress) {
    if (worstCase == static_cast<unsigned long>(-1)) return std::nullopt;
    unsigned char* buffer = jpegOutputBuffer(worstCase);
    if (!buffer) return std::nullopt;
    unsigned long size = worstCase;
    if (compress(&buffer, &size, TJFLAG_NOREALLOC) != 0) return std::nullopt;
    return Bytes(buffer, buffer + size);
}

}  // namespace platform::detail
