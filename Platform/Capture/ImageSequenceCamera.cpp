/*
 * Decodes a folder's pictures up front and serves them as looping camera frames. The sensor-sized
 * versions are built on the first frame request and again when the requested size changes; other
 * requests only pick a cached buffer by index. They are stored turned by the inverse of the
 * picture orientation, so a connection in that orientation brings them back upright.
 */
#include "Platform/Capture/ImageSequenceCamera.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Graphics/BitmapContext.h"

namespace platform {

std::shared_ptr<ImageSequenceCamera> ImageSequenceCamera::create(const std::string& folder,
                                                                 CaptureDeviceCapabilities capabilities,
                                                                 VideoOrientation pictureOrientation) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code ec;
    // The error-code overloads keep a missing or unreadable folder from throwing: the loop ends,
    // and with no files found the result is null.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        // Lower-casing lets ".JPG" match. Taking unsigned char matters because tolower is
        // undefined for negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (it->is_regular_file(ec) && (ext == ".jpg" || ext == ".jpeg" || ext == ".png")) files.push_back(it->path());
    }
    // Directory order is unspecified, so sorting fixes the playing order. It compares text:
    // "10.png" plays before "2.png".
    std::sort(files.begin(), files.end());
    std::vector<Image> pictures;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (auto image = Image::decode(bytes)) pictures.push_back(std::move(*image));
    }
    if (pictures.empty()) return nullptr;
    return std::make_shared<ImageSequenceCamera>(std::move(pictures), std::move(capabilities), pictureOrientation);
}

ImageSequenceCamera::ImageSequenceCamera(std::vector<Image> pictures, CaptureDeviceCapabilities capabilities,
                                         VideoOrientation pictureOrientation)
    : CaptureDevice(std::move(capabilities)), pictures_(std::move(pictures)), orientation_(pictureOrientation) {}

// The device's thread calls renderFrame: it must end before this object goes.
ImageSequenceCamera::~ImageSequenceCamera() = default;

std::shared_ptr<PixelBuffer> ImageSequenceCamera::renderFrame(std::uint64_t index, int width, int height) {
    if (width != framesWidth_ || height != framesHeight_) {
        frames_.clear();
        const bool quarter =
            orientation_ == VideoOrientation::portrait || orientation_ == VideoOrientation::portraitUpsideDown;
        // For a 640 by 480 portrait request the picture is drawn at 480 by 640, and the turn below
        // makes it 640 by 480.
        const int w = quarter ? height : width, h = quarter ? width : height;
        for (const Image& picture : pictures_) {
            auto ctx = BitmapContext::imageContext(w, h, true, 1.0);
            if (!ctx) continue;
            ctx->drawImage(picture, 0, 0, w, h);
            auto upright = ctx->makeImage();
            auto buffer = PixelBuffer::create(w, h);
            // Copied row by row because the image and the buffer may space their rows differently.
            for (int y = 0; y < h; ++y)
                std::memcpy(buffer->mutableData() + y * buffer->bytesPerRow(),
                            upright->data() + y * upright->bytesPerRow(), static_cast<std::size_t>(w) * 4);
            frames_.push_back(orientFrame(buffer, inverseOrientation(orientation_), false));
        }
        // Recorded even when no frame could be made, so a failure is not retried until the size
        // changes.
        framesWidth_ = width;
        framesHeight_ = height;
    }
    if (frames_.empty()) return nullptr;
    // With 3 frames, index 7 gives 7 % 3 = 1, the second picture.
    return frames_[index % frames_.size()];
}

}  // namespace platform
