#pragma once

#include "Platform/Export.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Capture/CaptureDeviceInput.h"
#include "Platform/Capture/VideoDataOutput.h"

namespace platform {

class VideoPreviewLayer;

// Sensor frame sizes (landscape) of the capture presets.
enum class SessionPreset { vga640x480, hd1280x720, hd1920x1080 };

// Runs one camera into video data outputs and preview layers. A session takes one video input and one
// video data output; when both are in, the output has its connection. Every method is thread-safe;
// `stopRunning` returns once the camera delivers no more frames (frames already handed to a delegate
// queue still arrive there).
class PLATFORM_EXPORT CaptureSession {
  public:
    static std::shared_ptr<CaptureSession> create();

    // Test seams for a camera that will not set up: a session that refuses every input, refuses every
    // output, or adds its output without giving it a video connection.
    struct Faults {
        bool refuseInputs = false;
        bool refuseOutputs = false;
        bool noOutputConnection = false;
    };
    void setFaults(Faults faults);
    // The faults of every session created from now on (the engines make their own); default: none.
    static void setFaultsOfNewSessions(Faults faults);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // The sensor frame size of `preset`: width, height (landscape).
    static std::pair<int, int> dimensions(SessionPreset preset);

    SessionPreset sessionPreset() const;
    bool canSetSessionPreset(SessionPreset) const { return true; }
    // Applies from the next start.
    void setSessionPreset(SessionPreset preset);

    // False for a null input, when this session holds a video input, or when it refuses inputs.
    bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(const std::shared_ptr<CaptureDeviceInput>& input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
    // False for a null output, when this session holds a video output, or when it refuses outputs.
    bool canAddOutput(const std::shared_ptr<VideoDataOutput>& output) const;
    void addOutput(const std::shared_ptr<VideoDataOutput>& output);
    std::vector<std::shared_ptr<VideoDataOutput>> outputs() const;

    // Starts the camera of the input (when there is one); frames flow until `stopRunning`.
    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Used by VideoPreviewLayer: the layer gets its connection when the session has a video input.
    void attachPreviewLayer(const std::shared_ptr<VideoPreviewLayer>& layer);
    void detachPreviewLayer(const VideoPreviewLayer* layer);

    struct Core;
    CaptureSession();

  private:
    void updateConnections();
    std::shared_ptr<Core> core_;
    // Serialises start and stop (which waits for the camera's thread); never held while frames flow.
    mutable std::mutex runMutex_;
};

}  // namespace platform
