#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Base/Redaction.h"
#include "Platform/Base/SharedSlot.h"
#include "Platform/Capture/VideoDataOutput.h"
#include "Platform/Dispatch/DelegateDelivery.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/SocketIO/SocketIOClientConfiguration.h"
#include "Textavia/Manager/MVTessalOCRManager.h"

namespace platform {
class CaptureDevice;
class CaptureSession;
class SocketIOClient;
}  // namespace platform

namespace textavia {

// The scan engine's working part, shared by the engine and the handlers that the Socket.IO client,
// the timers and the camera hold.
//
// Queues: the main queue (construction, createSession, start, cancelSession, reportFailure, the
// watchdog, every delegate call), the Socket.IO client's handler queue (events, acknowledgements;
// the client's default is the main queue) and "sampleBufferQueue" (frames). Fields shared by them are
// atomic; each one-shot test-and-set is one exchange. The catch-all handler, timers and frame
// acknowledgements hold the session weakly; a "report_failure" acknowledgement holds it until it runs.
class MVTessalOCRSession : public std::enable_shared_from_this<MVTessalOCRSession>,
                           public platform::VideoDataOutputSampleBufferDelegate {
  public:
    static constexpr const char* kSocketPath = "/ocr/v1/";
    static constexpr double kConnectTimeout = 5.0;
    static constexpr double kReportFailureTimeout = 0.5;
    static constexpr double kFrameAckTimeout = 10.0;
    static constexpr double timeBetweenFocus = 4.0;
    static constexpr double timeForSendingFrame = 3.0;

    // Main queue. Plants the session cookie into an empty shared storage and makes the client
    // manager with its options; nothing connects. A null factory makes the real client manager.
    static std::shared_ptr<MVTessalOCRSession> make(const MVTessalOCRConnectionParams& params,
                                                    MVTessalOCRManager::SocketManagerFactory socketManagerFactory);

    // The client option set for `params`: the host's set (or compression alone) with the engine's
    // options inserted over it, replacing by kind in place.
    static platform::SocketIOClientConfiguration clientConfiguration(
        const MVTessalOCRConnectionParams& params, const std::optional<std::vector<platform::HTTPCookie>>& cookies);
    // The socket URL: the base URL with "/ocr/v1/" appended.
    static platform::URL socketURL(const MVTessalOCRConnectionParams& params);

    ~MVTessalOCRSession() override;

    // See MVTessalOCRManager for these.
    void setDelegate(std::weak_ptr<MVTessalOCRManagerDelegate> delegate);
    void createSession();
    std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer() const;
    void start();
    void stopSession();
    void disconnectSocket();
    void cancelSession();
    void reportFailure(const std::string& reason);
    void focus();
    // Main queue: the engine went away. Stops and reports nothing from now on. The client closes at
    // once without the log steps, unless a failure report ("report_failure") is queued or awaits its
    // acknowledgement: that report still goes out and its acknowledgement (or 0.5 s) tears down,
    // once, as the session's path says.
    void abandon();

    // Handler queue: one event of the catch-all handler; `dataArray` is null when it carries none.
    void onEvent(const std::string& name, const nlohmann::json* dataArray);
    // Any queue: logs, claims the outcome, stops, tears down, and reports the exception when claimed.
    void returnScanExeption(MVTessalOCRExceptiom exception, std::optional<std::string> description);
    // Main queue, when the start watchdog fires.
    void stopAfterTimeout();

    // "sampleBufferQueue": one camera frame.
    void captureOutput(platform::VideoDataOutput& output, const platform::SampleBuffer& sampleBuffer,
                       platform::CaptureConnection& connection) override;

    // Read-outs for tests.
    const std::optional<std::vector<platform::HTTPCookie>>& cookies() const { return cookies_; }
    int processCount() const { return processCount_; }
    int timeoutCount() const { return timeoutCount_; }
    bool canEmitframe() const { return canEmitframe_; }
    bool finishSession() const { return finishSession_; }
    bool delegateCalled() const { return delegateCalled_; }
    bool watchdogArmed() const;

  private:
    struct PassKey {};

  public:
    MVTessalOCRSession(PassKey, const MVTessalOCRConnectionParams& params,
                       MVTessalOCRManager::SocketManagerFactory factory);

  private:
    using Requirement = platform::DelegateDelivery<MVTessalOCRManagerDelegate>::Requirement;

    std::shared_ptr<platform::SocketIOClient> client() const;
    void initCookies();
    void initSocket();
    void registerSocketEvents();
    // Any queue: disconnects the client, switches reconnection off, removes the socket and drops both
    // (the steps of disconnectSocket() before its log steps).
    void closeClient();
    void sendLogToServer();
    void onFrameAck(const nlohmann::json& items);
    // What ended the start watchdog for good: the first frame sent, a stop, or the watchdog itself.
    enum class WatchdogEnd { none, frame, stop, fired };
    // Arms the start watchdog, replacing a pending one; nothing once it was ended for good.
    void armWatchdog();
    // Any queue: ends the start watchdog for good (cancelling it) as `by` says, unless it already was;
    // returns what ended it. A frame goes out and a watchdog fires only for the one that ended it.
    WatchdogEnd endWatchdog(WatchdogEnd by);
    // Main queue: camera failure during createSession(), reported directly.
    void cameraFailure(std::optional<std::string> description);

    // Claims the one outcome; true for the first caller only.
    bool claimOutcome() { return !delegateCalled_.exchange(true); }
    // Posts `requirement` to the main queue; an `outcome` waits for a delegate when none was ever set.
    void post(Requirement requirement, bool outcome) {
        delivery_.post(std::move(requirement), outcome, shared_from_this());
    }
    // Main queue: calls `requirement` on the delegate when it is there.
    void deliver(const Requirement& requirement, bool outcome) { delivery_.deliver(requirement, outcome); }
    // Any queue: writes one line, redacted, when logging to a file is on.
    void log(const std::string& message) const;

    const MVTessalOCRConnectionParams connectionParams_;
    MVTessalOCRManager::SocketManagerFactory socketManagerFactory_;
    std::optional<std::vector<platform::HTTPCookie>> cookies_;
    // The token and the cookie values, kept out of every log line; set with the cookies.
    platform::Redaction redaction_;
    // The manager and its default socket, read and dropped together.
    mutable std::mutex socketMutex_;
    std::shared_ptr<platform::SocketManager> socketManager_;
    std::shared_ptr<platform::SocketIOClient> socketIOClient_;

    // Closed by abandon().
    platform::DelegateDelivery<MVTessalOCRManagerDelegate> delivery_;

    std::atomic<int> processCount_{0};
    std::atomic<int> timeoutCount_{0};
    std::atomic<bool> delegateCalled_{false};
    std::atomic<bool> finishSession_{false};
    std::atomic<bool> canEmitframe_{false};
    std::atomic<bool> stopAfterTimeoutCanceled_{false};
    // A "report_failure" was queued or sent: its acknowledgement ends the session.
    std::atomic<bool> failureReportOnItsWay_{false};
    mutable std::mutex watchdogMutex_;
    platform::TimerHandle watchdog_;
    WatchdogEnd watchdogEnd_ = WatchdogEnd::none;  // under watchdogMutex_

    const std::shared_ptr<platform::CaptureSession> session_;
    const std::shared_ptr<platform::VideoDataOutput> videoOutput_;
    // Main queue only.
    std::shared_ptr<platform::VideoPreviewLayer> captureVideoPreviewLayer_;
    std::shared_ptr<platform::TaskQueue> sampleBufferQueue_;
    platform::SharedSlot<platform::CaptureDevice> backCamera_;
    // Seconds on the platform clock of start(), of the frame loop's last refocus, and of each focus()
    // that set a point of interest.
    std::atomic<double> focusTime_{0};
};

}  // namespace textavia
