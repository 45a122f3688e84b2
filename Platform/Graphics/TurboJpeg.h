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

// Runs `compress(buffer, size)`, a TurboJPEG compression call that writes into the buffer it is given
// and may grow it, and returns the bytes written, or none when it reports a failure.
template <typename Compress>
std::optional<Bytes> compressJpeg(Compress&& compress) {
    // TurboJPEG grows its own buffer as it writes (a worst-case buffer would cost more to clear than
    // the copy of the few kilobytes written).
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int rc = compress(&buffer, &size);
    std::optional<Bytes> out;
    if (rc == 0 && buffer) out.emplace(buffer, buffer + size);
    tjFree(buffer);
    return out;
}

}  // namespace platform::detail
