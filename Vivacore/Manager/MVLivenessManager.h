#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Base/Redaction.h"
#include "Platform/Base/SharedSlot.h"
#include "Platform/Capture/VideoDataOutput.h"
#include "Platform/Dispatch/DelegateDelivery.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketIOClientConfiguration.h"
#include "Vivacore/Manager/MVLivenessManagerDelegate.h"
#include "Vivacore/Models/MVLivenessConnectionParams.h"

namespace platform {
class CaptureSession;
class SocketIOClient;
class SocketManager;
class TaskQueue;
class VideoPreviewLayer;
}  // namespace platform

namespace vivacore {

// The liveness session engine: the Socket.IO dialogue with the liveness server, the camera pipeline
// and its two frame streams, one outcome for the delegate, the teardown and the log upload.
//
// Queues: the main queue (construction, start, createSession, cancel, reportFailure, every delegate
// call), the Socket.IO client's handler queue (events, acknowledgements, send completions; the
// client's default is the main queue) and the capture queue "sampleBufferQueue" (frames). Fields
// shared by them are atomic; each one-shot test-and-set is one exchange. The catch-all handler, the
// frame callbacks and the connect time-out hold the engine weakly: dropped without stopSession(), it
// stops its camera and closes its client at once and reports nothing. A "report_failure"
// acknowledgement holds it until it runs (0.5 s at most), so that the failure report ends the
// session by its own path.
class MVLivenessManager : public std::enable_shared_from_this<MVLivenessManager>,
                          public platform::VideoDataOutputSampleBufferDelegate {
  public:
    // Makes the client manager for a socket URL and option set; the engine's seam for test doubles.
    using SocketManagerFactory = std::function<std::shared_ptr<platform::SocketManager>(
        const platform::URL& socketURL, const platform::SocketIOClientConfiguration& config)>;

    // Main queue. A configured, unconnected engine: the session cookie planted into an empty shared
    // storage, the client manager made with its options. Nothing connects, no camera starts.
    static std::shared_ptr<MVLivenessManager> make(const MVLivenessConnectionParams& params);
    static std::shared_ptr<MVLivenessManager> make(const MVLivenessConnectionParams& params,
                                                   SocketManagerFactory socketManagerFactory);
    // Any queue. An engine let go without stopSession() stops its camera and closes its client at
    // once, without the log steps, and reports nothing.
    ~MVLivenessManager() override;
    MVLivenessManager(const MVLivenessManager&) = delete;
    MVLivenessManager& operator=(const MVLivenessManager&) = delete;

    // Main queue. Held weakly. An outcome decided while no delegate was ever set is delivered once
    // one is.
    virtual void setDelegate(std::weak_ptr<MVLivenessManagerDelegate> delegate);

    // Main queue, each time the screen has appeared: registers the event handler, connects with a
    // 5-second time-out and starts the camera at once. Without a client (after a teardown) it
    // reports a connection exception, once.
    virtual void start();
    // Any queue; idempotent. Stops the camera, disconnects and removes the client, drops it, and
    // uploads the log when logging to a file is on. Reports nothing, and once it has run, late
    // "serverError", "error" and connect time-outs report nothing either.
    virtual void stopSession();
    // Main queue. Sends "report_failure" {"error_message": text}; its acknowledgement or a 0.5 s
    // time-out tears the session down. Reports nothing (without a client: a connection exception).
    virtual void reportFailure(const std::string& text);
    // Main queue, the back button: claims the outcome, then (one main-queue turn later) reports the
    // failure "userCanceled" and calls MVLivenessManagerCanceled().
    virtual void cancel();

    // Handler queue: one event of the catch-all handler. `dataArray` is null when the event carries
    // no item list.
    void onEvent(const std::string& name, const nlohmann::json* dataArray);
    // Handler queue: the server's "status" code, any Int; codes outside 0 to 10 are ignored.
    void onStatusCallback(long long status);
    // Calling queue: tears down, then reports a connection exception unless an outcome was claimed.
    void socketIOClientConnectionError();

    // Main queue, before start(): builds the capture pipeline for the front or the back camera
    // (640x480, BGRA frames on the serial queue "sampleBufferQueue", portrait, mirrored for the back
    // camera) and a new preview layer. A failure is reported once as a camera exception and tears
    // nothing down. After a teardown it does nothing.
    virtual void createSession(bool frontCamera);
    // Main queue. The screen inserts it into its camera view.
    virtual std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer() const;

    // "sampleBufferQueue": one camera frame. Once the session is open, while no outcome was claimed
    // and the back camera's lens is still, a 240x320 JPEG goes out as "plugin:frameRecorder:recordFrame"
    // (one send in flight) and the full frame as "frameRequest" (one awaiting its acknowledgement).
    void captureOutput(platform::VideoDataOutput& output, const platform::SampleBuffer& sampleBuffer,
                       platform::CaptureConnection& connection) override;

    // The cookies handed to the client (those of the shared storage matching the socket URL).
    const std::optional<std::vector<platform::HTTPCookie>>& cookies() const { return cookies_; }

  private:
    // Only make() constructs a working engine.
    class PassKey {
        friend class MVLivenessManager;
        PassKey() = default;
    };

  public:
    MVLivenessManager(PassKey, const MVLivenessConnectionParams& params, SocketManagerFactory factory);

  protected:
    // For test doubles of the engine: no client, no cookies planted, no camera started. The
    // virtual methods above are the ones a host screen calls.
    explicit MVLivenessManager(const MVLivenessConnectionParams& params);

  private:
    using Requirement = platform::DelegateDelivery<MVLivenessManagerDelegate>::Requirement;

    void initCookies();
    void initSocket();
    void registerSocketEvents();
    void onConnectTimeout();
    // Any queue: the teardown of stopSession(); true for the one call that ran it.
    bool tearDown();
    // Any queue: disconnects the client, switches reconnection off, removes the socket and drops both.
    void closeClient();
    void sendLogToServer();

    // The camera side. startCamera: main queue, only while the session is not torn down;
    // stopCapture: any queue, when running; removePreviewLayer: posts the removal to the main queue.
    void startCamera();
    void stopCapture();
    void removePreviewLayer();
    // Main queue: claims the outcome and reports a camera exception directly.
    void cameraFailure(std::optional<std::string> description);
    // "sampleBufferQueue": refocuses a back camera at the centre of the picture.
    void focus();

    // Posts `requirement` to the main queue, for the delegate as it is then; an `outcome` waits for a
    // delegate when none was ever set. The delivery keeps the engine alive, so a requirement reaches
    // it as `this` and never holds it (a held outcome would keep an engine let go).
    void post(Requirement requirement, bool outcome = false) {
        delivery_.post(std::move(requirement), outcome, shared_from_this());
    }
    // Posts a progress requirement (target, face status, passive check). It is dropped on the main
    // queue when the session was torn down without an outcome by then: after a dismissal nothing
    // reaches the screen. After an outcome progress still goes, in the order it came.
    void postProgress(Requirement requirement) {
        post([this, requirement = std::move(requirement)](MVLivenessManagerDelegate& d) {
            if (finishSession_ && !delegateCalled_) return;
            requirement(d);
        });
    }
    // Main queue: calls `requirement` on the delegate when it is there. With `outcome`, a requirement
    // that finds no delegate ever set waits for one.
    void deliver(const Requirement& requirement, bool outcome) { delivery_.deliver(requirement, outcome); }
    // Claims the one outcome; true for the first caller only.
    bool claimOutcome() { return !delegateCalled_.exchange(true); }
    // As claimOutcome(), but an event that arrives after a teardown claims nothing.
    bool claimOutcomeOfOpenSession() { return !finishSession_ && claimOutcome(); }
    // Any queue: writes one line, redacted, when logging to a file is on.
    void log(const std::string& message) const;
    // The URL whose scheme says what actually travels: https when `secure` is on.
    platform::URL effectiveURL(const platform::URL& url) const;

    std::optional<std::vector<platform::HTTPCookie>> cookies_;
    // The token and the cookie values, kept out of every log line; set with the cookies.
    platform::Redaction redaction_;
    platform::SharedSlot<platform::SocketManager> socketManager_;
    platform::SharedSlot<platform::SocketIOClient> socketIOClient_;
    platform::DelegateDelivery<MVLivenessManagerDelegate> delivery_;

    const MVLivenessConnectionParams connectionParams_;
    platform::SharedSlot<const platform::Image> faceImage_;
    std::atomic<long long> frameChunkIndex_{0};
    std::atomic<int> frameRecordCount_{0};
    std::atomic<int> processCount_{0};
    std::atomic<bool> delegateCalled_{false};
    std::atomic<bool> libInited_{false};
    std::atomic<bool> finishSession_{false};

    SocketManagerFactory socketManagerFactory_;

    const std::shared_ptr<platform::CaptureSession> session_;
    const std::shared_ptr<platform::VideoDataOutput> videoOutput_;
    // Main queue only.
    std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer_;
    std::shared_ptr<platform::TaskQueue> sampleBufferQueue_;
    // Set on the main queue before the session runs, read on the capture queue.
    platform::SharedSlot<platform::CaptureDevice> camera_;
    // Seconds on the platform clock of the frame loop's last refocus; never at first, so the first
    // frame of a back camera refocuses.
    std::atomic<double> focusTime_;
    static constexpr double timeBetweenFocus_ = 4.0;
};

}  // namespace vivacore
