#pragma once

#include "Platform/Export.h"

#include <functional>
#include <memory>
#include <optional>

#include "Platform/Capture/CaptureConnection.h"
#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/VideoDataOutput.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Dispatch/TaskQueue.h"

namespace platform {

// What differs between the cameras a set-up builds.
struct PLATFORM_EXPORT CaptureSetupOptions {
    SessionPreset preset = SessionPreset::vga640x480;
    // Picks the camera once the preset is set; null when there is none.
    std::function<std::shared_ptr<CaptureDevice>()> camera;
    // Of the preview layer's connection and of the output's.
    VideoOrientation orientation = VideoOrientation::portrait;
    // Set on the output's connection after its orientation, when given.
    std::optional<bool> videoMirrored;
};

// The step at which a set-up stopped.
enum class CaptureSetupStep {
    camera,      // no camera was picked
    input,       // no input for the camera, or the session refused it
    output,      // the session refused the output
    connection,  // the output got no video connection
};

struct PLATFORM_EXPORT CaptureSetup {
    // None when every step ran.
    std::optional<CaptureSetupStep> failedStep;
    // The picked camera, also when a later step failed.
    std::shared_ptr<CaptureDevice> camera;
    // Made once the output is in: the queue the frames arrive on, and a preview layer on the session.
    std::shared_ptr<TaskQueue> sampleBufferQueue;
    std::shared_ptr<VideoPreviewLayer> previewLayer;
};

// Main queue. Builds a camera pipeline, stopping at the first step that fails: sets the preset; picks
// the camera; under its configuration lock (skipped when the lock fails) restricts auto-focus to near
// and sets auto-focus, each where supported; adds the camera's input; adds `output` for BGRA frames,
// late ones discarded; hands the frames to `delegate` on a new serial queue "sampleBufferQueue"; makes
// a preview layer on `session` filling its bounds (aspect fill) in the orientation; turns the output's
// connection to the orientation and mirrors it as asked. Starts nothing.
PLATFORM_EXPORT CaptureSetup setUpCapture(const std::shared_ptr<CaptureSession>& session,
                          const std::shared_ptr<VideoDataOutput>& output,
                          std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
                          const CaptureSetupOptions& options);

// Any queue. Refocuses `camera` under its configuration lock (nothing when the lock fails): auto-focus
// where supported, aimed at the centre of the picture where a point of interest is supported too.
// True when it set the point of interest.
PLATFORM_EXPORT bool refocusAtCentre(CaptureDevice& camera);

}  // namespace platform
