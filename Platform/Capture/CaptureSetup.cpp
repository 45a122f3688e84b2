/*
 * Assembles a capture pipeline on a session and output that the caller supplies, and refocuses a
 * camera on request. Each step of setUpCapture fills the result it returns, and the first failure
 * returns what was gathered so far. Nothing is rolled back: an input or output already added stays
 * on the session.
 */
#include "Platform/Capture/CaptureSetup.h"

#include "Platform/Capture/CaptureDeviceInput.h"

namespace platform {

CaptureSetup setUpCapture(const std::shared_ptr<CaptureSession>& session,
                          const std::shared_ptr<VideoDataOutput>& output,
                          std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
                          const CaptureSetupOptions& options) {
    PLATFORM_DCHECK_ON(mainQueue());
    CaptureSetup setup;
    const auto fail = [&setup](CaptureSetupStep step) {
        setup.failedStep = step;
        // `setup` belongs to the enclosing function, so without the move this would copy it. It is
        // emptied here, which is why each use returns at once.
        return std::move(setup);
    };
    session->setSessionPreset(options.preset);
    // Calling an empty std::function throws, so an unset picker counts as no camera.
    setup.camera = options.camera ? options.camera() : nullptr;
    if (!setup.camera) return fail(CaptureSetupStep::camera);
    CaptureDevice& camera = *setup.camera;

    // A camera held elsewhere keeps its focus settings; that is no failure.
    if (camera.lockForConfiguration()) {
        if (camera.isAutoFocusRangeRestrictionSupported()) {
            camera.setAutoFocusRangeRestriction(AutoFocusRangeRestriction::near);
        }
        if (camera.isFocusModeSupported(FocusMode::autoFocus)) camera.setFocusMode(FocusMode::autoFocus);
        camera.unlockForConfiguration();
    }

    const auto input = CaptureDeviceInput::create(setup.camera);
    if (!input || !session->canAddInput(input)) return fail(CaptureSetupStep::input);
    session->addInput(input);

    output->setVideoSettings({kPixelFormatType_32BGRA});
    output->setAlwaysDiscardsLateVideoFrames(true);
    if (!session->canAddOutput(output)) return fail(CaptureSetupStep::output);
    session->addOutput(output);

    setup.sampleBufferQueue = makeSerialQueue("sampleBufferQueue");
    output->setSampleBufferDelegate(std::move(delegate), setup.sampleBufferQueue);

    setup.previewLayer = VideoPreviewLayer::create(session);
    setup.previewLayer->setVideoGravity(LayerVideoGravity::resizeAspectFill);
    // A preview without a connection is tolerated, while an output without one fails the set-up
    // below.
    if (const auto connection = setup.previewLayer->connection()) connection->setVideoOrientation(options.orientation);

    const auto connection = output->connection(MediaType::video);
    if (!connection) return fail(CaptureSetupStep::connection);
    connection->setVideoOrientation(options.orientation);
    // A given false is still passed on; only an unset option leaves the connection's own
    // mirroring.
    if (options.videoMirrored) connection->setVideoMirrored(*options.videoMirrored);
    return setup;
}

bool refocusAtCentre(CaptureDevice& camera) {
    if (!camera.lockForConfiguration()) return false;
    bool pointSet = false;
    if (camera.isFocusModeSupported(FocusMode::autoFocus)) {
        if (camera.isFocusPointOfInterestSupported()) {
            // The point goes in before the mode, so it is in place when auto-focus is requested.
            camera.setFocusPointOfInterest({0.5, 0.5});
            pointSet = true;
        }
        camera.setFocusMode(FocusMode::autoFocus);
    }
    camera.unlockForConfiguration();
    // False can also mean that auto-focus was set without a point of interest.
    return pointSet;
}

}  // namespace platform
