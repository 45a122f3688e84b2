#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Capture/VideoPreviewLayer.h"
#include "Textavia/Manager/MVTessalOCRManager.h"

namespace textavia::test {

// An engine without socket or camera: it records the screen's calls, keeps the engine's own
// one-shot flag as the real one does on a back tap, and lets a test drive the screen's reactions.
class FakeEngine : public MVTessalOCRManager {
  public:
    FakeEngine() = default;

    void setDelegate(std::weak_ptr<MVTessalOCRManagerDelegate> d) override {
        journal.push_back("setDelegate");
        delegate_ = std::move(d);
    }
    void createSession() override {
        journal.push_back("createSession");
        preview_ = platform::VideoPreviewLayer::create();
        preview_->setVideoGravity(platform::LayerVideoGravity::resizeAspectFill);
        if (frame) preview_->receiveFrame(frame);
        if (cameraFails) {
            if (auto d = delegate_.lock()) d->ocrScanException(MVTessalOCRExceptiom::camera, "no back camera");
        }
    }
    std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer() const override { return preview_; }
    void start() override { journal.push_back("start"); }
    void stopSession() override { journal.push_back("stopSession"); }
    void disconnectSocket() override { journal.push_back("disconnectSocket"); }
    void focus() override { journal.push_back("focus"); }
    void reportFailure(const std::string& reason) override { journal.push_back("reportFailure " + reason); }
    // As the engine's: stop, then, once, report the cancel and tell the screen one turn later.
    void cancelSession() override {
        journal.push_back("cancelSession");
        stopSession();
        if (delegateCalled.exchange(true)) return;
        platform::mainQueue()->post([this] {
            reportFailure("userCanceled");
            if (auto d = delegate_.lock()) d->ocrScanCanceled();
        });
    }

    // The screen's side, as the engine calls it on the main queue.
    MVTessalOCRManagerDelegate& screen() { return *delegate_.lock(); }
    bool hasScreen() const { return !delegate_.expired(); }

    std::vector<std::string> journal;
    bool cameraFails = false;
    std::shared_ptr<platform::PixelBuffer> frame;  // shown by the preview layer
    std::atomic<bool> delegateCalled{false};

  private:
    std::weak_ptr<MVTessalOCRManagerDelegate> delegate_;
    std::shared_ptr<platform::VideoPreviewLayer> preview_;
};

}  // namespace textavia::test
