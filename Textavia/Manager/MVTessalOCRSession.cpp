#include "Textavia/Manager/MVTessalOCRSession.h"

#include <chrono>
#include <map>

#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/CaptureSetup.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Net/ClientLogUpload.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/SessionCookie.h"
#include "Platform/SocketIO/SocketIOClient.h"
#include "Platform/SocketIO/SocketManager.h"
#include "Textavia/Log/MVLog.h"
#include "Textavia/Manager/MVItemDescription.h"
#include "Textavia/Manager/MVScanFrame.h"

namespace textavia {

namespace {

using Option = platform::SocketIOClientOption;

const nlohmann::json* itemZero(const nlohmann::json* items) {
    if (items == nullptr || !items->is_array() || items->empty()) return nullptr;
    return &(*items)[0];
}

double clockSeconds() {
    return std::chrono::duration<double>(platform::currentClock().now().time_since_epoch()).count();
}

// Frees the frame slot; never below zero, whatever calls back.
void release(std::atomic<int>& slot) {
    int value = slot.load();
    while (value > 0 && !slot.compare_exchange_weak(value, value - 1)) {
    }
}

}  // namespace

// --- set-up ----------------------------------------------------------------------------------------

std::shared_ptr<MVTessalOCRSession> MVTessalOCRSession::make(
    const MVTessalOCRConnectionParams& params, MVTessalOCRManager::SocketManagerFactory socketManagerFactory) {
    if (!socketManagerFactory) {
        socketManagerFactory = [](const platform::URL& url, const platform::SocketIOClientConfiguration& config) {
            return std::make_shared<platform::SocketManager>(url, config);
        };
    }
    auto session = std::make_shared<MVTessalOCRSession>(PassKey{}, params, std::move(socketManagerFactory));
    session->initCookies();
    session->initSocket();
    return session;
}

MVTessalOCRSession::MVTessalOCRSession(PassKey, const MVTessalOCRConnectionParams& params,
                                       MVTessalOCRManager::SocketManagerFactory factory)
    : connectionParams_(params),
      socketManagerFactory_(std::move(factory)),
      session_(platform::CaptureSession::create()),
      videoOutput_(platform::VideoDataOutput::create()),
      captureVideoPreviewLayer_(platform::VideoPreviewLayer::create()) {}

MVTessalOCRSession::~MVTessalOCRSession() {
    if (session_->isRunning()) session_->stopRunning();
}

platform::URL MVTessalOCRSession::socketURL(const MVTessalOCRConnectionParams& params) {
    return MVTessalOCRManager::urlOf(params).appendingPathComponent(kSocketPath);
}

platform::SocketIOClientConfiguration MVTessalOCRSession::clientConfiguration(
    const MVTessalOCRConnectionParams& params, const std::optional<std::vector<platform::HTTPCookie>>& cookies) {
    platform::SocketIOClientConfiguration config;
    if (params.socketIOClientConfiguration) {
        config = *params.socketIOClientConfiguration;
    } else {
        config.insert(Option::compress());
    }
    // A host set that forces both transports (which forces neither) is left that way.
    if (!(config.contains(Option::forcePolling(true)) && config.contains(Option::forceWebsockets(true)))) {
        config.insert(params.forcePolling ? Option::forcePolling(true) : Option::forceWebsockets(true));
    }
    config.insert(Option::secure(params.secure));
    std::map<std::string, nlohmann::json> connectParams{
        {"caseId", MVTessalOCRManager::caseIdOf(params)},
        {"ocrService", MVTessalOCRConnectionParams::rawValue(params.service)}};
    if (params.token) connectParams["token"] = *params.token;
    config.insert(Option::connectParams(std::move(connectParams)));
    config.insert(Option::path(socketURL(params).path()));
    if (params.logToFile) config.insert(Option::log(true));
    if (cookies) config.insert(Option::cookies(*cookies));
    return config;
}

void MVTessalOCRSession::initCookies() {
    // When the storage holds no cookie, the cookies stay as they were.
    if (auto cookies =
            platform::sessionCookies(MV_COOKIE_DOMAIN, "MVCookie", MV_COOKIE_VALUE,
                                     platform::securedURL(socketURL(connectionParams_), connectionParams_.secure))) {
        cookies_ = std::move(cookies);
    }
    std::vector<std::string> secrets;
    if (connectionParams_.token) secrets.push_back(*connectionParams_.token);
    for (const auto& cookie : cookies_.value_or(std::vector<platform::HTTPCookie>{})) secrets.push_back(cookie.value());
    redaction_ = platform::Redaction(secrets);
}

void MVTessalOCRSession::initSocket() {
    auto manager =
        socketManagerFactory_(socketURL(connectionParams_), clientConfiguration(connectionParams_, cookies_));
    if (!manager)
        return returnScanExeption(MVTessalOCRExceptiom::connection, "initSocket(params), socketManager is nil");
    auto socket = manager->defaultSocket();
    std::lock_guard lock(socketMutex_);
    socketManager_ = std::move(manager);
    socketIOClient_ = std::move(socket);
}

std::shared_ptr<platform::SocketIOClient> MVTessalOCRSession::client() const {
    std::lock_guard lock(socketMutex_);
    return socketIOClient_;
}

// --- start, stop and teardown ----------------------------------------------------------------------

void MVTessalOCRSession::start() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    if (finishSession_) return;
    log("MVTessalOCRManager start");
    registerSocketEvents();
    const auto socket = client();
    if (!socket) return returnScanExeption(MVTessalOCRExceptiom::connection, "start(), socketManager is nil");
    // Weak: a session torn down meanwhile is not kept for its time-out.
    socket->connect(kConnectTimeout, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->log("ConnectionError - Timeout in socketIOClient connect");
            self->returnScanExeption(MVTessalOCRExceptiom::connection, "socket connect timeout");
        }
    });
    focusTime_ = clockSeconds();
    session_->startRunning();
    // A stop on another queue may have come between the check above and the start.
    if (finishSession_ && session_->isRunning()) session_->stopRunning();
    focus();
}

void MVTessalOCRSession::registerSocketEvents() {
    const auto socket = client();
    if (!socket) {
        return returnScanExeption(MVTessalOCRExceptiom::connection, "registerSocketEvents(), socketManager is nil");
    }
    // Held weakly: the host's last reference is the engine's last. The session stays alive while the
    // handler runs, also when the teardown drops the handler.
    socket->onAny([weak = weak_from_this()](const platform::SocketAnyEvent& event) {
        if (const auto session = weak.lock()) session->onEvent(event.event, &event.items);
    });
}

void MVTessalOCRSession::stopSession() {
    endWatchdog(WatchdogEnd::stop);
    if (finishSession_.exchange(true)) return;
    if (session_->isRunning()) session_->stopRunning();
    log("MVTessalOCRManager - stopSession");
}

void MVTessalOCRSession::closeClient() {
    // Taken together, so that exactly one caller disconnects and removes the socket. Declared so
    // that the client goes before its manager.
    std::shared_ptr<platform::SocketManager> manager;
    std::shared_ptr<platform::SocketIOClient> socket;
    {
        std::lock_guard lock(socketMutex_);
        manager = std::exchange(socketManager_, nullptr);
        socket = std::exchange(socketIOClient_, nullptr);
    }
    if (socket) socket->disconnect();
    if (manager) {
        manager->setReconnects(false);
        if (socket) manager->removeSocket(socket);
    }
}

void MVTessalOCRSession::disconnectSocket() {
    closeClient();
    if (connectionParams_.logToFile) {
        log("MVTessalOCRManager - disconnectSocket");
        log("MVTessalOCRManager - sending Log to server");
        sendLogToServer();
    }
}

void MVTessalOCRSession::sendLogToServer() {
    // Only a readable file is sent. The completion keeps no session alive.
    platform::sendClientLog(
        {.base = MVTessalOCRManager::urlOf(connectionParams_),
         .secure = connectionParams_.secure,
         .caseId = MVTessalOCRManager::caseIdOf(connectionParams_),
         .logFolder = MVLog::logPath(),
         .sendWithoutFile = false,
         .onFailure = [caseId = MVTessalOCRManager::caseIdOf(connectionParams_), redaction = redaction_](
                          const std::string& line) { MVLog::log(caseId, redaction.apply(line)); }});
}

void MVTessalOCRSession::abandon() {
    delivery_.close();
    stopSession();
    // A failure report on its way ends the session itself, once, as its path says; otherwise the
    // client closes here, without the log steps, which belong to the paths that end a session.
    if (!failureReportOnItsWay_) closeClient();
    videoOutput_->setSampleBufferDelegate({}, nullptr);
}

// --- the start watchdog ----------------------------------------------------------------------------

void MVTessalOCRSession::armWatchdog() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    std::lock_guard lock(watchdogMutex_);
    if (stopAfterTimeoutCanceled_) return;
    watchdog_.cancel();  // a repeated "onInitLibrary" replaces the pending watchdog
    watchdog_ = platform::mainQueue()->postDelayed(platform::seconds(timeForSendingFrame), [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->stopAfterTimeout();
    });
}

MVTessalOCRSession::WatchdogEnd MVTessalOCRSession::endWatchdog(WatchdogEnd by) {
    std::lock_guard lock(watchdogMutex_);
    if (!stopAfterTimeoutCanceled_.exchange(true)) {
        watchdogEnd_ = by;
        watchdog_.cancel();
    }
    return watchdogEnd_;
}

bool MVTessalOCRSession::watchdogArmed() const {
    std::lock_guard lock(watchdogMutex_);
    return watchdog_.isValid() && !watchdog_.isCancelled();
}

void MVTessalOCRSession::stopAfterTimeout() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    // A frame that went out, or a stop, ended it for good, also when it was already due.
    if (endWatchdog(WatchdogEnd::fired) != WatchdogEnd::fired) return;
    stopSession();
    if (!claimOutcome()) return;
    failureReportOnItsWay_ = true;
    platform::mainQueue()->post([self = shared_from_this()] {
        self->reportFailure("stopAfterTimeout: Buffer timeout");
        self->deliver(
            [](MVTessalOCRManagerDelegate& d) { d.ocrScanException(MVTessalOCRExceptiom::camera, "Buffer timeout"); },
            true);
    });
}

// --- delivery to the delegate ----------------------------------------------------------------------

void MVTessalOCRSession::setDelegate(std::weak_ptr<MVTessalOCRManagerDelegate> delegate) {
    delivery_.setDelegate(std::move(delegate), weak_from_this());
}

// --- the dialogue ----------------------------------------------------------------------------------

void MVTessalOCRSession::log(const std::string& message) const {
    if (connectionParams_.logToFile) {
        MVLog::log(MVTessalOCRManager::caseIdOf(connectionParams_), redaction_.apply(message));
    }
}

void MVTessalOCRSession::onEvent(const std::string& name, const nlohmann::json* dataArray) {
    if (finishSession_) return;
    if (connectionParams_.logToFile) {
        static const nlohmann::json kNoData = nlohmann::json::array({"no data"});
        log("socketIOClient - onEvent Name:" + escapingControlCharacters(name) +
            " data:" + describeItems(dataArray ? *dataArray : kNoData));
    }
    const nlohmann::json* item = itemZero(dataArray);
    using Exception = MVTessalOCRExceptiom;

    if (name == "onInitLibrary") {
        const auto socket = client();
        if (!socket)
            return returnScanExeption(Exception::connection, "onEvent(name:,dataArray:), socketManager is nil");
        if (connectionParams_.devMode) {
            log("socketIOClient - emit \"dev_mode\"");
            socket->emit("dev_mode");
        }
        log("socketIOClient - emit \"doReset\"");
        socket->emit("doReset");
        platform::mainQueue()->post([self = shared_from_this()] {
            self->deliver([](MVTessalOCRManagerDelegate& d) { d.ocrScanStart(); }, false);
            self->armWatchdog();
            // Last, so that no frame goes out (and cancels the watchdog) before it is armed.
            self->canEmitframe_ = true;
        });
    } else if (name == "finalFrameResponse") {
        if (!item || !item->is_object()) {
            return returnScanExeption(
                Exception::server,
                "onEvent(name:finalFrameResponse,dataArray:), dataArray[0] is not Dictionary<String, Any>");
        }
        // Claimed before the teardown, so that no frame in flight can end the session otherwise.
        const bool claimed = claimOutcome();
        stopSession();
        disconnectSocket();
        if (claimed) post([result = *item](MVTessalOCRManagerDelegate& d) { d.ocrScanSucceeded(result); }, true);
    } else if (name == "timeout") {
        std::optional<nlohmann::json> data;
        if (item && item->is_object()) data = *item;
        const bool claimed = claimOutcome();
        stopSession();
        disconnectSocket();
        if (claimed) post([data](MVTessalOCRManagerDelegate& d) { d.ocrScanTimeout(data); }, true);
    } else if (name == "process_completed") {
        const bool claimed = claimOutcome();
        stopSession();
        disconnectSocket();
        if (claimed) post([](MVTessalOCRManagerDelegate& d) { d.ocrScanCompleted(); }, true);
    } else if (name == "statusChange") {
        if (item && platform::socketIOStatusFromItem(*item) == platform::SocketIOStatus::connected &&
            connectionParams_.service == MVOCRService::cardDetector) {
            platform::mainQueue()->post([self = shared_from_this()] {
                if (const auto socket = self->client()) {
                    socket->emit("client_configuration");
                } else {
                    self->returnScanExeption(Exception::connection, "client_configuration, socketManager is nil");
                }
            });
        }
    } else if (name == "serverError" || name == "error") {
        std::optional<std::string> text;
        if (item && item->is_string()) text = item->get<std::string>();
        returnScanExeption(name == "error" ? Exception::connection : Exception::server, std::move(text));
    }
}

void MVTessalOCRSession::returnScanExeption(MVTessalOCRExceptiom exception, std::optional<std::string> description) {
    // The description may come from the server: its control characters are escaped in the line.
    log("returnScanExeption:" + textavia::description(exception) +
        " description:" + (description ? escapingControlCharacters(*description) : ""));
    const bool claimed = claimOutcome();
    stopSession();
    disconnectSocket();
    if (claimed) {
        post([exception, description](MVTessalOCRManagerDelegate& d) { d.ocrScanException(exception, description); },
             true);
    }
}

void MVTessalOCRSession::reportFailure(const std::string& reason) {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    canEmitframe_ = false;
    const auto socket = client();
    if (!socket) return returnScanExeption(MVTessalOCRExceptiom::connection, "reportFailure, socketManager is nil");
    nlohmann::json item = nlohmann::json::object();
    item["error_message"] = reason;
    nlohmann::json items = nlohmann::json::array();
    items.push_back(std::move(item));
    failureReportOnItsWay_ = true;
    // Holds the session until the acknowledgement or 0.5 s, so that a session let go meanwhile still
    // ends by its own path: one teardown, one upload.
    socket->emitWithAck("report_failure", std::move(items))
        .timingOut(kReportFailureTimeout, [self = shared_from_this()](const nlohmann::json&) {
            const auto session = self;
            session->disconnectSocket();
        });
}

void MVTessalOCRSession::cancelSession() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    stopSession();
    if (!claimOutcome()) return;
    failureReportOnItsWay_ = true;
    platform::mainQueue()->post([self = shared_from_this()] {
        self->reportFailure("userCanceled");
        self->deliver([](MVTessalOCRManagerDelegate& d) { d.ocrScanCanceled(); }, true);
    });
}

// --- the camera ------------------------------------------------------------------------------------

void MVTessalOCRSession::createSession() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    const auto backCamera = [] {
        return platform::CaptureDevice::defaultDevice(platform::CaptureDeviceType::builtInWideAngleCamera,
                                                      platform::MediaType::video,
                                                      platform::CaptureDevicePosition::back);
    };
    auto setup = platform::setUpCapture(session_, videoOutput_, weak_from_this(),
                                        {.preset = platform::SessionPreset::hd1280x720,
                                         .camera = backCamera,
                                         .orientation = platform::VideoOrientation::landscapeRight,
                                         .videoMirrored = std::nullopt});
    backCamera_.store(setup.camera);
    if (setup.sampleBufferQueue) sampleBufferQueue_ = std::move(setup.sampleBufferQueue);
    if (setup.previewLayer) captureVideoPreviewLayer_ = std::move(setup.previewLayer);
    if (!setup.failedStep) return;
    cameraFailure(*setup.failedStep == platform::CaptureSetupStep::camera
                      ? std::optional<std::string>("could not load back camera")
                      : std::nullopt);
}

std::shared_ptr<platform::VideoPreviewLayer> MVTessalOCRSession::captureVideoPreviewLayer() const {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    return captureVideoPreviewLayer_;
}

void MVTessalOCRSession::cameraFailure(std::optional<std::string> description) {
    if (!claimOutcome()) return;
    deliver(
        [description](MVTessalOCRManagerDelegate& d) { d.ocrScanException(MVTessalOCRExceptiom::camera, description); },
        true);
}

void MVTessalOCRSession::focus() {
    const auto camera = backCamera_.load();
    if (camera && platform::refocusAtCentre(*camera)) focusTime_ = clockSeconds();
}

void MVTessalOCRSession::captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer& sampleBuffer,
                                       platform::CaptureConnection&) {
    if (!sampleBuffer.dataIsReady()) return;
    // Refocusing renews the stamp whatever focus() could set: a lens refocused on every frame never
    // settles, and the focus gate below would then drop every frame until no outcome could come.
    if (clockSeconds() - focusTime_ > timeBetweenFocus) {
        focus();
        focusTime_ = clockSeconds();
    }
    if (!canEmitframe_ || finishSession_ || delegateCalled_) return;
    const auto camera = backCamera_.load();
    if (camera && camera->isAdjustingFocus()) return;
    // Only this queue takes the slot, so the test and the take need no lock.
    if (processCount_ >= 1) return;
    ++processCount_;

    auto jpeg = scanFrameJPEG(sampleBuffer);
    if (!jpeg) return release(processCount_);

    // Taken before the flags are read again: every teardown stops the session before it drops the
    // client, so a client found missing after a stop is seen here as the stop.
    const auto socket = client();
    // The encoding takes milliseconds: an outcome or a stop that came meanwhile keeps the frame home, so no
    // frame follows a "report_failure" or a result.
    if (finishSession_ || delegateCalled_) return release(processCount_);
    // The client dropped while the session runs: the session ends. The slot stays taken.
    if (!socket) return returnScanExeption(MVTessalOCRExceptiom::connection, "captureOutput(), socketManager is nil");
    // From this queue at once: a watchdog that has not started yet never runs, and one that already
    // fired keeps this frame home.
    if (endWatchdog(WatchdogEnd::frame) != WatchdogEnd::frame) return release(processCount_);
    log("socketIOClient - emit \"frameRequest\"");
    nlohmann::json items = nlohmann::json::array();
    items.push_back(nlohmann::json::binary(std::move(*jpeg)));
    socket->emitWithAck("frameRequest", std::move(items))
        .timingOut(kFrameAckTimeout, [weak = weak_from_this()](const nlohmann::json& ackItems) {
            if (const auto self = weak.lock()) self->onFrameAck(ackItems);
        });
}

void MVTessalOCRSession::onFrameAck(const nlohmann::json& items) {
    if (items.is_array() && !items.empty() && items[0].is_string() &&
        items[0].get_ref<const std::string&>() == "NO ACK") {
        log("socketIOClient - emit \"frameRequest\" - The ack timed out");
        if (++timeoutCount_ > 1) {
            stopSession();
            if (claimOutcome()) {
                failureReportOnItsWay_ = true;
                platform::mainQueue()->post([self = shared_from_this()] {
                    self->reportFailure("stopAfterTimeout: frameRequest timeout");
                    self->deliver(
                        [](MVTessalOCRManagerDelegate& d) {
                            d.ocrScanException(MVTessalOCRExceptiom::connection, "frameRequest timeout");
                        },
                        true);
                });
            }
        }
    }
    release(processCount_);
}

}  // namespace textavia
