#pragma once

#include "Platform/Export.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Base/Error.h"
#include "Platform/Capture/PixelBuffer.h"
#include "Platform/Dispatch/Clock.h"

namespace platform {

enum class MediaType { video };
enum class CaptureDevicePosition { unspecified, back, front };
enum class CaptureDeviceType { builtInWideAngleCamera };
enum class FocusMode { locked, autoFocus, continuousAutoFocus };
enum class AutoFocusRangeRestriction { none, near, far };

// A point in a device's normalised picture coordinates: (0, 0) top left, (1, 1) bottom right of the
// unrotated sensor picture.
struct PLATFORM_EXPORT DevicePoint {
    double x = 0.5;
    double y = 0.5;
    bool operator==(const DevicePoint&) const = default;
};

// What a camera can do, chosen by whoever registers it.
struct PLATFORM_EXPORT CaptureDeviceCapabilities {
    std::string uniqueID;
    std::string localizedName;
    CaptureDevicePosition position = CaptureDevicePosition::back;
    std::set<FocusMode> focusModes = {FocusMode::locked, FocusMode::autoFocus, FocusMode::continuousAutoFocus};
    bool focusPointOfInterestSupported = true;
    bool autoFocusRangeRestrictionSupported = true;
    // How long the lens adjusts after each auto-focus request (setting the auto-focus mode).
    Duration focusAdjustDuration = seconds(0.3);
    // A camera held by another client: the configuration lock fails.
    bool configurationLockFails = false;
    // A camera the host may not use: a device input cannot be made for it.
    bool accessDenied = false;
    // Frames per second delivered while a session runs.
    double frameRate = 30;
};

// A camera. Its configuration (focus) may be changed from any thread between a successful
// `lockForConfiguration()` and `unlockForConfiguration()`; reads are thread-safe at any time.
// Frames come from the device's own thread while a running session uses it.
class PLATFORM_EXPORT CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
  public:
    // Receives each frame (landscape sensor pixels) and its capture time, on the device's thread.
    using FrameSink = std::function<void(std::shared_ptr<PixelBuffer> frame, TimePoint time)>;

    explicit CaptureDevice(CaptureDeviceCapabilities capabilities);
    virtual ~CaptureDevice();
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // --- The registry that a host or a test fills. Thread-safe.
    static void registerDevice(std::shared_ptr<CaptureDevice> device);
    static void unregisterDevice(const std::shared_ptr<CaptureDevice>& device);
    static void removeAllDevices();
    // The registered devices for `mediaType`, in registration order.
    static std::vector<std::shared_ptr<CaptureDevice>> devices(MediaType mediaType = MediaType::video);
    // The first registered device of `deviceType` at `position`, or null.
    static std::shared_ptr<CaptureDevice> defaultDevice(CaptureDeviceType deviceType, MediaType mediaType,
                                                        CaptureDevicePosition position);

    const std::string& uniqueID() const { return capabilities_.uniqueID; }
    const std::string& localizedName() const { return capabilities_.localizedName; }
    CaptureDevicePosition position() const { return capabilities_.position; }
    CaptureDeviceType deviceType() const { return CaptureDeviceType::builtInWideAngleCamera; }
    bool hasMediaType(MediaType type) const { return type == MediaType::video; }
    const CaptureDeviceCapabilities& capabilities() const { return capabilities_; }

    // --- Configuration. The lock is the client's claim on the device (not a thread mutex): it fails
    // when the camera is held elsewhere; nested claims are counted.
    // True when the claim was taken; else false, with the reason in `error` when one is given.
    [[nodiscard]] bool lockForConfiguration(Error* error = nullptr);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const;

    bool isFocusModeSupported(FocusMode mode) const;
    FocusMode focusMode() const;
    // Requires the lock; an unsupported mode is ignored. Setting auto-focus starts a focus run: the
    // lens adjusts for the capability's duration on the platform clock.
    void setFocusMode(FocusMode mode);
    bool isFocusPointOfInterestSupported() const { return capabilities_.focusPointOfInterestSupported; }
    DevicePoint focusPointOfInterest() const;
    // Requires the lock; ignored when unsupported.
    void setFocusPointOfInterest(DevicePoint point);
    bool isAutoFocusRangeRestrictionSupported() const { return capabilities_.autoFocusRangeRestrictionSupported; }
    AutoFocusRangeRestriction autoFocusRangeRestriction() const;
    // Requires the lock; ignored when unsupported.
    void setAutoFocusRangeRestriction(AutoFocusRangeRestriction restriction);
    bool isAdjustingFocus() const;
    // How many auto-focus runs were requested so far.
    int focusRequestCount() const;

    // --- Frame production, used by the capture session. `startCapture` begins delivering frames of
    // `width` by `height` pixels to `sink`; `stopCapture` returns once `sink` is no longer called.
    // The default runs a thread at the capability's frame rate, filling each frame by `renderFrame`.
    // The thread holds the device only while it renders a frame (the device must be held in a
    // std::shared_ptr), so a device dropped while capturing stops by itself: a subclass need not stop
    // the thread in its destructor.
    virtual void startCapture(int width, int height, FrameSink sink);
    virtual void stopCapture();

  protected:
    // Fills frame number `index` (counting from 0 for each start), on the device's thread.
    virtual std::shared_ptr<PixelBuffer> renderFrame(std::uint64_t index, int width, int height) = 0;

  private:
    // What the producing thread shares with the device; it outlives the device when the last
    // reference goes on that thread.
    struct Producer {
        std::mutex mutex;
        std::condition_variable wake;
        bool stopping = false;
    };
    static void run(std::weak_ptr<CaptureDevice> device, std::shared_ptr<Producer> producer, double frameRate,
                    int width, int height, FrameSink sink);

    const CaptureDeviceCapabilities capabilities_;
    mutable std::mutex mutex_;
    int lockCount_ = 0;
    FocusMode focusMode_ = FocusMode::continuousAutoFocus;
    DevicePoint focusPoint_;
    AutoFocusRangeRestriction rangeRestriction_ = AutoFocusRangeRestriction::none;
    TimePoint adjustingUntil_{};
    int focusRequests_ = 0;

    std::mutex threadMutex_;  // guards thread_ and producer_
    std::shared_ptr<Producer> producer_;
    std::thread thread_;
};

}  // namespace platform
