/*
 * Connects one camera input to one output and to preview layers, and hands each camera frame to
 * them on the camera's thread. The shared state lives in a core that the frame callback co-owns,
 * so a frame under way stays valid if the session goes. Starting, stopping and changing inputs
 * take the run mutex first and the core's mutex second. Calls to devices, outputs and layers are
 * made after the core's mutex is released, because a frame being delivered needs it. Connections
 * are recomputed whenever inputs, outputs, layers or faults change.
 */
#include "Platform/Capture/CaptureSession.h"

#include <algorithm>

#include "Platform/Capture/VideoPreviewLayer.h"

namespace platform {

// What the camera's thread reaches: it outlives the session while a frame is being delivered.
struct CaptureSession::Core {
    // Guards the fields below. It is held for short copies and updates, not across a call to
    // startCapture or stopCapture.
    mutable std::mutex mutex;
    SessionPreset preset = SessionPreset::vga640x480;
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
    std::vector<std::shared_ptr<VideoDataOutput>> outputs;
    // Weak, so the session does not keep a layer alive; expired entries are skipped here and
    // removed at the next detach.
    std::vector<std::weak_ptr<VideoPreviewLayer>> layers;
    bool running = false;
    // The device started by this session, null while stopped or without an input. It records which
    // device to stop, whatever happens to the input list.
    std::shared_ptr<CaptureDevice> capturing;
    Faults faults;

    void deliver(const std::shared_ptr<PixelBuffer>& frame, TimePoint time) {
        std::vector<std::shared_ptr<VideoDataOutput>> outs;
        std::vector<std::weak_ptr<VideoPreviewLayer>> ls;
        {
            std::lock_guard lock(mutex);
            // Drops a frame that arrives after stopRunning has cleared the flag. One already past
            // this check is still delivered in full.
            if (!running) return;
            // Works from copies, so a receiver may call back into the session without meeting a
            // held mutex.
            outs = outputs;
            ls = layers;
        }
        for (const auto& o : outs) o->deliverFrame(frame, time);
        for (const auto& l : ls)
            if (auto layer = l.lock()) layer->receiveFrame(frame);
    }
};

namespace {
std::mutex& newFaultsMutex() {
    static std::mutex m;
    return m;
}
CaptureSession::Faults& newFaults() {
    static CaptureSession::Faults f;
    return f;
}
}  // namespace

CaptureSession::CaptureSession() : core_(std::make_shared<Core>()) {
    std::lock_guard lock(newFaultsMutex());
    // Copies the defaults at construction; changing them later does not affect sessions that
    // already exist.
    core_->faults = newFaults();
}

void CaptureSession::setFaults(Faults faults) {
    {
        std::lock_guard lock(core_->mutex);
        core_->faults = faults;
    }
    // Must follow the release of the mutex, which it takes itself. The refusal faults matter only
    // to later additions, while noOutputConnection takes effect on present outputs here.
    updateConnections();
}

void CaptureSession::setFaultsOfNewSessions(Faults faults) {
    std::lock_guard lock(newFaultsMutex());
    newFaults() = faults;
}

std::shared_ptr<CaptureSession> CaptureSession::create() { return std::make_shared<CaptureSession>(); }

CaptureSession::~CaptureSession() { stopRunning(); }

std::pair<int, int> CaptureSession::dimensions(SessionPreset preset) {
    switch (preset) {
        case SessionPreset::hd1280x720:
            return {1280, 720};
        case SessionPreset::hd1920x1080:
            return {1920, 1080};
        default:
            return {640, 480};
    }
}

SessionPreset CaptureSession::sessionPreset() const {
    std::lock_guard lock(core_->mutex);
    return core_->preset;
}

// The preset is read when capture starts, so a change while running shows only after the next
// start.
void CaptureSession::setSessionPreset(SessionPreset preset) {
    std::lock_guard lock(core_->mutex);
    core_->preset = preset;
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    std::lock_guard lock(core_->mutex);
    // A session takes one input at most; the present one must be removed before another fits.
    return input && core_->inputs.empty() && !core_->faults.refuseInputs;
}

void CaptureSession::addInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    if (!canAddInput(input)) return;
    std::lock_guard run(runMutex_);
    std::shared_ptr<CaptureDevice> start;
    std::pair<int, int> size;
    {
        std::lock_guard lock(core_->mutex);
        core_->inputs.push_back(input);
        // Adding an input to a running session starts its camera at once; otherwise startRunning
        // does that later.
        if (core_->running) start = core_->capturing = input->device();
        size = dimensions(core_->preset);
    }
    // Connections are made before the camera starts, so the first frame already finds them.
    updateConnections();
    if (start) {
        // The callback owns the core and not the session, so the camera's thread cannot keep the
        // session alive.
        start->startCapture(size.first, size.second,
                            [core = core_](std::shared_ptr<PixelBuffer> f, TimePoint t) { core->deliver(f, t); });
    }
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    std::lock_guard run(runMutex_);
    std::shared_ptr<CaptureDevice> stop;
    {
        std::lock_guard lock(core_->mutex);
        // An input that was never added changes nothing, so the running camera goes on.
        if (std::erase(core_->inputs, input) == 0) return;
        // With one input at most, the capturing device belongs to the input just removed.
        // `running` stays set, so an input added later starts by itself.
        stop = std::move(core_->capturing);
        core_->capturing = nullptr;
    }
    // Called without the core's mutex: stopCapture may wait for a thread that is itself waiting
    // for that mutex in deliver.
    if (stop) stop->stopCapture();
    updateConnections();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(core_->mutex);
    return core_->inputs;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<VideoDataOutput>& output) const {
    std::lock_guard lock(core_->mutex);
    return output && core_->outputs.empty() && !core_->faults.refuseOutputs;
}

void CaptureSession::addOutput(const std::shared_ptr<VideoDataOutput>& output) {
    if (!canAddOutput(output)) return;
    {
        std::lock_guard lock(core_->mutex);
        core_->outputs.push_back(output);
    }
    updateConnections();
}

std::vector<std::shared_ptr<VideoDataOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(core_->mutex);
    return core_->outputs;
}

void CaptureSession::startRunning() {
    std::lock_guard run(runMutex_);
    std::shared_ptr<CaptureDevice> device;
    std::pair<int, int> size;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->running) return;
        // Set before the camera starts, since deliver throws away frames while it is false.
        // Without an input the session still counts as running.
        core_->running = true;
        if (!core_->inputs.empty()) device = core_->capturing = core_->inputs.front()->device();
        size = dimensions(core_->preset);
    }
    if (device) {
        device->startCapture(size.first, size.second,
                             [core = core_](std::shared_ptr<PixelBuffer> f, TimePoint t) { core->deliver(f, t); });
    }
}

void CaptureSession::stopRunning() {
    std::lock_guard run(runMutex_);
    std::shared_ptr<CaptureDevice> device;
    {
        std::lock_guard lock(core_->mutex);
        if (!core_->running) return;
        // Cleared first, so frames arriving while the camera winds down are dropped.
        core_->running = false;
        device = std::move(core_->capturing);
        core_->capturing = nullptr;
    }
    if (device) device->stopCapture();
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(core_->mutex);
    return core_->running;
}

void CaptureSession::attachPreviewLayer(const std::shared_ptr<VideoPreviewLayer>& layer) {
    {
        std::lock_guard lock(core_->mutex);
        core_->layers.push_back(layer);
    }
    updateConnections();
}

void CaptureSession::detachPreviewLayer(const VideoPreviewLayer* layer) {
    std::lock_guard lock(core_->mutex);
    std::erase_if(core_->layers, [layer](const std::weak_ptr<VideoPreviewLayer>& l) {
        // A layer already being destroyed can no longer be locked, so its entry goes through the
        // null test rather than the pointer comparison.
        auto p = l.lock();
        return !p || p.get() == layer;
    });
}

// Copies the state under the mutex and applies it afterwards, which is why callers must not hold
// that mutex.
void CaptureSession::updateConnections() {
    std::vector<std::shared_ptr<VideoDataOutput>> outs;
    std::vector<std::shared_ptr<VideoPreviewLayer>> ls;
    bool hasInput;
    bool outputConnected;
    {
        std::lock_guard lock(core_->mutex);
        hasInput = !core_->inputs.empty();
        // The fault cuts off outputs only; preview layers below depend on the input alone.
        outputConnected = hasInput && !core_->faults.noOutputConnection;
        outs = core_->outputs;
        for (const auto& l : core_->layers)
            if (auto p = l.lock()) ls.push_back(std::move(p));
    }
    for (const auto& o : outs) {
        if (!outputConnected) {
            // Losing the connection loses its settings: the next one starts at landscape right and
            // unmirrored.
            o->setConnection(nullptr);
        } else if (!o->connection(MediaType::video)) {
            o->setConnection(std::make_shared<CaptureConnection>());
        }
    }
    for (const auto& l : ls) {
        if (!hasInput) {
            l->setConnection(nullptr);
        } else if (!l->connection()) {
            l->setConnection(std::make_shared<CaptureConnection>());
        }
    }
}

}  // namespace platform
