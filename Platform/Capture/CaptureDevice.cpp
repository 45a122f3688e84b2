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

CaptureDevice::~CaptureDevice() { stopCapture(); }

void CaptureDevice::registerDevice(std::shared_ptr<CaptureDevice> device) {
    if (!device) return;
    std::lock_guard lock(registry().mutex);
    auto& list = registry().devices;
    if (std::find(list.begin(), list.end(), device) == list.end()) list.push_back(std::move(device));
}

void CaptureDevice::unregisterDevice(const std::shared_ptr<CaptureDevice>& device) {
    std::lock_guard lock(registry().mutex);
    std::erase(registry().devices, device);
}

void CaptureDevice::removeAllDevices() {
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
    for (const auto& d : devices(mediaType))
        if (d->deviceType() == deviceType && d->position() == position) return d;
    return nullptr;
}

std::optional<Error> CaptureDevice::lockForConfiguration() {
    if (capabilities_.configurationLockFails) {
        return Error{"AVFoundationErrorDomain", -11817, "Cannot Lock Device", {}};
    }
    std::lock_guard lock(mutex_);
    ++lockCount_;
    return std::nullopt;
}

void CaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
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
    if (lockCount_ == 0 || !isFocusModeSupported(mode)) return;
    focusMode_ = mode;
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
    if (thread_.joinable()) return;
    stopping_ = false;
    thread_ = std::thread([this, width, height, sink = std::move(sink)] { run(width, height, sink); });
}

void CaptureDevice::stopCapture() {
    std::thread finished;
    {
        std::lock_guard lock(threadMutex_);
        stopping_ = true;
        finished.swap(thread_);
    }
    wake_.notify_all();
    if (finished.joinable()) finished.join();
}

void CaptureDevice::run(int width, int height, FrameSink sink) {
    const double rate = capabilities_.frameRate > 0 ? capabilities_.frameRate : 30;
    const Duration period = seconds(1.0 / rate);
    Clock& clock = currentClock();
    TimePoint next = clock.now();
    for (std::uint64_t index = 0;; ++index) {
        {
            std::unique_lock lock(threadMutex_);
            while (!stopping_ && clock.now() < next) clock.waitUntil(wake_, lock, next);
            if (stopping_) return;
        }
        if (auto frame = renderFrame(index, width, height)) sink(std::move(frame), clock.now());
        // A slow consumer makes the camera skip frames rather than catch up in a burst.
        next = std::max(next + period, clock.now());
    }
}

}  // namespace platform
