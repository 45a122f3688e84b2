/*
 * Keeps a process-wide list of cameras, and for each camera its focus state and a thread that
 * produces frames. Focus state sits behind one mutex and changes only while a configuration claim
 * is counted; the thread handle and its stop signal sit behind another. Starting creates a fresh
 * stop signal and a thread that renders a frame, passes it to the sink and waits for the next due
 * time. Stopping raises the signal and then waits for the thread, unless it is called on that very
 * thread.
 */
#include "Platform/Capture/CaptureDevice.h"

#include <algorithm>
#include <cassert>

namespace platform {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<CaptureDevice>> devices;
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives every static user
    return *r;
}

}  // namespace

CaptureDevice::CaptureDevice(CaptureDeviceCapabilities capabilities) : capabilities_(std::move(capabilities)) {}

// A virtual call in a destructor reaches this class's own version, so a subclass's override of
// stopCapture does not run here.
CaptureDevice::~CaptureDevice() { stopCapture(); }

void CaptureDevice::registerDevice(std::shared_ptr<CaptureDevice> device) {
    if (!device) return;
    std::lock_guard lock(registry().mutex);
    auto& list = registry().devices;
    // Registering the same device again is ignored and keeps its first place in the order.
    if (std::find(list.begin(), list.end(), device) == list.end()) list.push_back(std::move(device));
}

void CaptureDevice::unregisterDevice(const std::shared_ptr<CaptureDevice>& device) {
    std::lock_guard lock(registry().mutex);
    std::erase(registry().devices, device);
}

void CaptureDevice::removeAllDevices() {
    // Takes the references out so that they are released after the registry lock: destroying a
    // device may wait for its thread, which must be free to use the registry meanwhile.
    std::vector<std::shared_ptr<CaptureDevice>> gone;
    {
        std::lock_guard lock(registry().mutex);
        gone.swap(registry().devices);
    }
}

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devices(MediaType mediaType) {
    std::lock_guard lock(registry().mutex);
    std::vector<std::shared_ptr<CaptureDevice>> out;
    for (const auto& d : registry().devices)
        if (d->hasMediaType(mediaType)) out.push_back(d);
    return out;
}

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDevice(CaptureDeviceType deviceType, MediaType mediaType,
                                                            CaptureDevicePosition position) {
    // Searches a copy of the list, so the registry lock is no longer held here.
    for (const auto& d : devices(mediaType))
        if (d->deviceType() == deviceType && d->position() == position) return d;
    return nullptr;
}

bool CaptureDevice::lockForConfiguration(Error* error) {
    if (capabilities_.configurationLockFails) {
        if (error) *error = Error{"AVFoundationErrorDomain", -11817, "Cannot Lock Device", {}};
        return false;
    }
    std::lock_guard lock(mutex_);
    ++lockCount_;
    return true;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    // Extra unlocks are ignored, so the count cannot go below zero and swallow a later claim.
    if (lockCount_ > 0) --lockCount_;
}

bool CaptureDevice::isLockedForConfiguration() const {
    std::lock_guard lock(mutex_);
    return lockCount_ > 0;
}

bool CaptureDevice::isFocusModeSupported(FocusMode mode) const { return capabilities_.focusModes.contains(mode); }

FocusMode CaptureDevice::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}

void CaptureDevice::setFocusMode(FocusMode mode) {
    std::lock_guard lock(mutex_);
    assert(lockCount_ > 0 && "focus changed without the configuration lock");
    // Repeats the assertion's test because assertions vanish when NDEBUG is defined. The support
    // check reads only constant capabilities, so it does not take mutex_ a second time.
    if (lockCount_ == 0 || !isFocusModeSupported(mode)) return;
    focusMode_ = mode;
    // Requesting auto-focus again while it is already set starts a new run and moves the end time.
    // Switching to another mode leaves that end time alone.
    if (mode == FocusMode::autoFocus) {
        adjustingUntil_ = currentClock().now() + capabilities_.focusAdjustDuration;
        ++focusRequests_;
    }
}

DevicePoint CaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(mutex_);
    return focusPoint_;
}

void CaptureDevice::setFocusPointOfInterest(DevicePoint point) {
    std::lock_guard lock(mutex_);
    assert(lockCount_ > 0 && "focus changed without the configuration lock");
    if (lockCount_ == 0 || !capabilities_.focusPointOfInterestSupported) return;
    // Coordinates outside the picture move to its edge: (1.4, -0.2) is stored as (1, 0).
    focusPoint_ = {std::clamp(point.x, 0.0, 1.0), std::clamp(point.y, 0.0, 1.0)};
}

AutoFocusRangeRestriction CaptureDevice::autoFocusRangeRestriction() const {
    std::lock_guard lock(mutex_);
    return rangeRestriction_;
}

void CaptureDevice::setAutoFocusRangeRestriction(AutoFocusRangeRestriction restriction) {
    std::lock_guard lock(mutex_);
    assert(lockCount_ > 0 && "focus changed without the configuration lock");
    if (lockCount_ == 0 || !capabilities_.autoFocusRangeRestrictionSupported) return;
    rangeRestriction_ = restriction;
}

bool CaptureDevice::isAdjustingFocus() const {
    std::lock_guard lock(mutex_);
    return currentClock().now() < adjustingUntil_;
}

int CaptureDevice::focusRequestCount() const {
    std::lock_guard lock(mutex_);
    return focusRequests_;
}

void CaptureDevice::startCapture(int width, int height, FrameSink sink) {
    std::lock_guard lock(threadMutex_);
    // A second start is ignored, with its size and sink, until stopCapture has taken the thread
    // handle away.
    if (thread_.joinable()) return;
    // Each start gets its own signal, so the stop flag of an earlier run cannot end the new one.
    producer_ = std::make_shared<Producer>();
    thread_ = std::thread(&CaptureDevice::run, weak_from_this(), producer_, capabilities_.frameRate, width, height,
                          std::move(sink));
}

void CaptureDevice::stopCapture() {
    std::thread finished;
    std::shared_ptr<Producer> producer;
    {
        // Only the handles are taken under this lock. Joining while holding it would deadlock if
        // the sink called startCapture or stopCapture.
        std::lock_guard lock(threadMutex_);
        finished.swap(thread_);
        producer = std::move(producer_);
    }
    if (producer) {
        // The flag changes under the mutex the waiting thread uses, so the wake-up cannot fall
        // between its check and its wait.
        std::lock_guard lock(producer->mutex);
        producer->stopping = true;
        producer->wake.notify_all();
    }
    if (!finished.joinable()) return;
    // A thread cannot join itself. Once detached it still owns its Producer, and finds the stop
    // flag there even if the device is gone.
    if (finished.get_id() == std::this_thread::get_id()) {
        finished.detach();  // the last reference went while rendering: the thread ends on its own
    } else {
        finished.join();
    }
}

// Touches the device only through a reference taken for each frame.
void CaptureDevice::run(std::weak_ptr<CaptureDevice> device, std::shared_ptr<Producer> producer, double frameRate,
                        int width, int height, FrameSink sink) {
    // A rate of zero or below falls back to 30 frames per second, about 33 ms apart.
    const Duration period = seconds(1.0 / (frameRate > 0 ? frameRate : 30));
    Clock& clock = currentClock();
    // The first frame is due at once. With a period of 100 ms, a frame begun at 0 whose sink takes
    // 250 ms puts the next at 250, not at 100.
    TimePoint next = clock.now();
    for (std::uint64_t index = 0;; ++index) {
        {
            std::unique_lock lock(producer->mutex);
            while (!producer->stopping && clock.now() < next) clock.waitUntil(producer->wake, lock, next);
            if (producer->stopping) return;
        }
        {
            // If this becomes the last reference, the device is destroyed at the end of this
            // block, on this thread; its destructor sets the stop flag, which ends the loop at the
            // next check.
            auto self = device.lock();
            if (!self) return;
            // A null frame is skipped without a call to the sink, but its index is still used up.
            if (auto frame = self->renderFrame(index, width, height)) sink(std::move(frame), clock.now());
        }
        // A slow consumer makes the camera skip frames rather than catch up in a burst.
        next = std::max(next + period, clock.now());
    }
}

}  // namespace platform
