/*
 * Turns and mirrors 4-byte-per-pixel frames by walking the output and fetching the source pixel
 * for each position, so every output pixel is written exactly once. The source frame is only read,
 * and it is returned itself when there is nothing to do.
 */
#include "Platform/Capture/CaptureConnection.h"

#include <cstring>

namespace platform {

std::shared_ptr<PixelBuffer> orientFrame(const std::shared_ptr<PixelBuffer>& frame, VideoOrientation orientation,
                                         bool mirrored) {
    if (!frame || (orientation == VideoOrientation::landscapeRight && !mirrored)) return frame;
    const int w = frame->width(), h = frame->height();
    const bool quarter =
        orientation == VideoOrientation::portrait || orientation == VideoOrientation::portraitUpsideDown;
    // A quarter turn swaps the sides. For portrait, 640x480 becomes 480x640: output (0, 0) comes
    // from source (0, 479), the bottom left, and output (479, 0) from source (0, 0).
    const int ow = quarter ? h : w, oh = quarter ? w : h;
    auto out = PixelBuffer::create(ow, oh);
    const auto* src = frame->data();
    const std::size_t srcRow = frame->bytesPerRow();
    for (int y = 0; y < oh; ++y) {
        auto* dst = reinterpret_cast<std::uint32_t*>(out->mutableData() + y * out->bytesPerRow());
        for (int x = 0; x < ow; ++x) {
            int sx, sy;
            switch (orientation) {
                case VideoOrientation::portrait:  // a quarter turn clockwise
                    sx = y, sy = h - 1 - x;
                    break;
                case VideoOrientation::portraitUpsideDown:  // a quarter turn anticlockwise
                    sx = w - 1 - y, sy = x;
                    break;
                case VideoOrientation::landscapeLeft:
                    sx = w - 1 - x, sy = h - 1 - y;
                    break;
                default:
                    sx = x, sy = y;
                    break;
            }
            // Mirroring changes only the column written, so it acts on the turned picture: with ow
            // = 480, column 0 lands in 479.
            std::memcpy(&dst[mirrored ? ow - 1 - x : x], src + sy * srcRow + sx * 4, 4);
        }
    }
    return out;
}

VideoOrientation inverseOrientation(VideoOrientation orientation) {
    switch (orientation) {
        case VideoOrientation::portrait:
            return VideoOrientation::portraitUpsideDown;
        case VideoOrientation::portraitUpsideDown:
            return VideoOrientation::portrait;
        // The landscape cases are their own inverse: no turn, or a half turn, which done twice
        // restores the picture.
        default:
            return orientation;
    }
}

}  // namespace platform
