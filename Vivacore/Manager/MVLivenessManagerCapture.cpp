// The camera side of the liveness engine: the capture pipeline, focus, and the two frame streams.
#include <chrono>
#include <limits>

#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureSetup.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/SocketIO/SocketIOClient.h"
#include "Vivacore/Manager/MVItemDescription.h"
#include "Vivacore/Manager/MVLivenessImages.h"
#include "Vivacore/Manager/MVLivenessManager.h"

namespace vivacore {

namespace {

constexpr double kJPEGQuality = 0.68;
constexpr int kRecordWidth = 240;
constexpr int kRecordHeight = 320;

double clockSeconds() {
    return std::chrono::duration<double>(platform::currentClock().now().time_since_epoch()).count();
}

// Frees a slot taken for one send; never below zero, whatever calls back.
void release(std::atomic<int>& slot) {
    int value = slot.load();
    while (value > 0 && !slot.compare_exchange_weak(value, value - 1)) {
    }
}

nlohmann::json itemList(nlohmann::json item) {
    nlohmann::json items = nlohmann::json::array();
    items.push_back(std::move(item));
    return items;
}

}  // namespace

void MVLivenessManager::createSession(bool frontCamera) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    // Shown again after its session ended: no camera, and start() reports the one exception.
    if (finishSession_) return;
    using platform::CaptureDevice;
    using platform::CaptureDevicePosition;
    const auto pickCamera = [frontCamera] {
        if (!frontCamera) {
            return CaptureDevice::defaultDevice(platform::CaptureDeviceType::builtInWideAngleCamera,
                                                platform::MediaType::video, CaptureDevicePosition::back);
        }
        std::shared_ptr<CaptureDevice> camera;
        for (const auto& device : CaptureDevice::devices(platform::MediaType::video)) {
            if (device->position() == CaptureDevicePosition::front) camera = device;  // the last one stays
        }
        return camera;
    };
    auto setup = platform::setUpCapture(session_, videoOutput_, weak_from_this(),
                                        {.preset = platform::SessionPreset::vga640x480,
                                         .camera = pickCamera,
                                         .orientation = platform::VideoOrientation::portrait,
                                         .videoMirrored = !frontCamera});
    camera_.store(setup.camera);
    if (setup.sampleBufferQueue) sampleBufferQueue_ = std::move(setup.sampleBufferQueue);
    if (setup.previewLayer) captureVideoPreviewLayer_ = std::move(setup.previewLayer);
    if (!setup.failedStep) return;
    cameraFailure(*setup.failedStep == platform::CaptureSetupStep::camera
                      ? std::optional<std::string>("could not load camera")
                      : std::nullopt);
}

std::shared_ptr<platform::VideoPreviewLayer> MVLivenessManager::captureVideoPreviewLayer() const {
    return captureVideoPreviewLayer_;
}

void MVLivenessManager::cameraFailure(std::optional<std::string> description) {
    if (!claimOutcome()) return;
    deliver(
        [description](MVLivenessManagerDelegate& d) {
            d.MVLivenessManagerException(MVLivenessException::camera, description);
        },
        true);
}

void MVLivenessManager::startCamera() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    session_->startRunning();
    // A teardown on another queue may have come between the caller's check and the start.
    if (finishSession_) stopCapture();
}

void MVLivenessManager::stopCapture() {
    if (session_->isRunning()) session_->stopRunning();
}

void MVLivenessManager::removePreviewLayer() {
    platform::mainQueue()->post(
        [self = shared_from_this()] { self->captureVideoPreviewLayer_->removeFromSuperlayer(); });
}

void MVLivenessManager::focus() {
    const auto camera = camera_.load();
    if (camera && platform::refocusAtCentre(*camera)) focusTime_ = clockSeconds();
}

void MVLivenessManager::captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer& sampleBuffer,
                                      platform::CaptureConnection&) {
    if (!sampleBuffer.dataIsReady()) return;
    const auto camera = camera_.load();
    const bool backCamera = camera && camera->position() == platform::CaptureDevicePosition::back;
    // Refocusing renews the stamp whatever focus() could set: a lens refocused on every frame never
    // settles, and the focus gate below would then drop every frame.
    if (backCamera && clockSeconds() - focusTime_ > timeBetweenFocus_) {
        focus();
        focusTime_ = clockSeconds();
    }
    if (!libInited_ || delegateCalled_) return;
    if (backCamera && camera->isAdjustingFocus()) return;

    const long long timestamp =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A buffer without pixels changes nothing and is dropped.
    auto image = imageFromSampleBuffer(sampleBuffer);
    if (!image) return;
    MVFramePictures pictures(std::move(*image));

    if (frameRecordCount_ == 0) {
        if (const auto scaled = pictures.scaledCopy(kRecordWidth, kRecordHeight)) {
            ++frameRecordCount_;
            auto jpeg = scaled->jpegData(kJPEGQuality);
            if (!jpeg) return release(frameRecordCount_);
            // Built by moves: a braced list would copy the JPEG bytes.
            nlohmann::json item = nlohmann::json::object();
            item["timestamp"] = timestamp;
            item["index"] = frameChunkIndex_.load();
            item["frame"] = nlohmann::json::binary(std::move(*jpeg));
            ++frameChunkIndex_;
            const auto client = socketIOClient_.load();
            // No client: the session was torn down; nothing more is reported and the slot stays taken.
            if (!client) return stopSession();
            log("socketIOClient - emit \"plugin:frameRecorder:recordFrame\"");
            client->emit("plugin:frameRecorder:recordFrame", itemList(std::move(item)), [weak = weak_from_this()] {
                if (const auto self = weak.lock()) release(self->frameRecordCount_);
            });
        } else {
            consoleLine("NO scaledImage ????");
        }
    }

    if (processCount_ == 0) {
        processCount_ = 1;
        auto jpeg = pictures.frameJPEG(kJPEGQuality);
        if (!jpeg) return release(processCount_);
        nlohmann::json item = nlohmann::json::object();
        item["timestamp"] = timestamp;
        item["frame"] = nlohmann::json::binary(std::move(*jpeg));
        const auto client = socketIOClient_.load();
        if (!client) return stopSession();
        log("socketIOClient - emit \"frameRequest\"");
        client->emitWithAck("frameRequest", itemList(std::move(item)))
            .timingOut(0, [weak = weak_from_this()](const nlohmann::json&) {
                if (const auto self = weak.lock()) release(self->processCount_);
            });
    }
}

}  // namespace vivacore
