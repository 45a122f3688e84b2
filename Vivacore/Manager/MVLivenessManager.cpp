/*
 * Runs one session with the server over a Socket.IO client and reports its progress and result to
 * a delegate. make() prepares the cookies, the log redaction and the client; start() then
 * registers the event handler, connects and starts the camera. Server events pass through
 * onEvent(), which sends progress to postProgress() and, once the outcome is claimed, a final
 * result to post() or deliver(). finishSession_ lets the teardown run once, and the emptied client
 * pointer tells later code that the session is over. The latest face image is stored until a
 * status result hands it over.
 */
#include "Vivacore/Manager/MVLivenessManager.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <map>

#include "Platform/Capture/CaptureSession.h"
#include "Platform/Capture/VideoPreviewLayer.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/ClientLogUpload.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "Platform/Net/SessionCookie.h"
#include "Platform/SocketIO/SocketIOClient.h"
#include "Platform/SocketIO/SocketManager.h"
#include "Vivacore/Log/MVLog.h"
#include "Vivacore/Manager/MVItemDescription.h"
#include "Vivacore/Manager/MVLivenessImages.h"

namespace vivacore {

namespace {

constexpr const char* kSocketPath = "/liveness/v1/";
constexpr double kConnectTimeout = 5.0;
constexpr double kReportFailureTimeout = 0.5;

// Points into the caller's array, so the result is valid no longer than that array. Null for a
// missing list, a value that is not an array, or an empty array.
const nlohmann::json* itemZero(const nlohmann::json* items) {
    if (items == nullptr || !items->is_array() || items->empty()) return nullptr;
    return &(*items)[0];
}

// A JSON number as Int (64 bits): integers in its range, and floating values that are whole numbers.
std::optional<long long> asInt(const nlohmann::json& value) {
    // Tested first because the library also counts unsigned values as integers, and a value above
    // the signed maximum would otherwise come out negative.
    if (value.is_number_unsigned()) {
        const auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The bounds lie just inside the 64-bit range, so the cast is defined, and NaN fails the
        // comparisons. 3.0 gives 3, while 3.5 gives none because the round trip changes it.
        if (d >= -9.2e18 && d <= 9.2e18 && static_cast<double>(static_cast<long long>(d)) == d) {
            return static_cast<long long>(d);
        }
    }
    return std::nullopt;
}

// A JSON number as single-precision Float: any number within its range.
std::optional<float> asFloat(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    const double d = value.get<double>();
    // The limits are the largest finite float values; converting a double beyond them is
    // undefined. Written as a negation so that NaN is rejected as well.
    if (!(d >= -3.4028234663852886e38 && d <= 3.4028234663852886e38)) return std::nullopt;
    return static_cast<float>(d);
}

// Gives the delegate a picture of its own, apart from the shared one that a later event may
// replace; none when no picture is stored.
std::optional<platform::Image> copyOf(const std::shared_ptr<const platform::Image>& image) {
    if (!image) return std::nullopt;
    return *image;
}

}  // namespace

std::shared_ptr<MVLivenessManager> MVLivenessManager::make(const MVLivenessConnectionParams& params) {
    return make(params, {});
}

std::shared_ptr<MVLivenessManager> MVLivenessManager::make(const MVLivenessConnectionParams& params,
                                                           SocketManagerFactory socketManagerFactory) {
    // An empty factory selects the real socket manager; a caller's own factory replaces it.
    if (!socketManagerFactory) {
        socketManagerFactory = [](const platform::URL& url, const platform::SocketIOClientConfiguration& config) {
            return std::make_shared<platform::SocketManager>(url, config);
        };
    }
    auto engine = std::make_shared<MVLivenessManager>(PassKey{}, params, std::move(socketManagerFactory));
    // Both steps wait until a shared pointer owns the engine, since shared_from_this() and
    // weak_from_this() do not work in a constructor. Cookies come first: initSocket() puts them
    // into the configuration, and a failure there may already write log lines that need the
    // redaction.
    engine->initCookies();
    engine->initSocket();
    return engine;
}

MVLivenessManager::MVLivenessManager(PassKey, const MVLivenessConnectionParams& params, SocketManagerFactory factory)
    : connectionParams_(params),
      socketManagerFactory_(std::move(factory)),
      session_(platform::CaptureSession::create()),
      videoOutput_(platform::VideoDataOutput::create()),
      captureVideoPreviewLayer_(platform::VideoPreviewLayer::create()),
      focusTime_(-std::numeric_limits<double>::infinity()) {}

MVLivenessManager::MVLivenessManager(const MVLivenessConnectionParams& params)
    : MVLivenessManager(PassKey{}, params, {}) {}

// The host let go without stopSession(): the camera stops and the client closes at once, without the
// log steps, and nothing is reported from now on.
MVLivenessManager::~MVLivenessManager() {
    // Set first, so that a tearDown() reached from here on returns at once.
    finishSession_ = true;
    delivery_.close();
    stopCapture();
    closeClient();
}

// --- set-up ----------------------------------------------------------------------------------------

platform::URL MVLivenessManager::effectiveURL(const platform::URL& url) const {
    return platform::securedURL(url, connectionParams_.secure);
}

void MVLivenessManager::initCookies() {
    // When the storage holds no cookie, the cookies stay as they were.
    if (auto cookies =
            platform::sessionCookies(MV_COOKIE_DOMAIN, "MVCookie", MV_COOKIE_VALUE,
                                     effectiveURL(connectionParams_.url_.appendingPathComponent(kSocketPath)))) {
        cookies_ = std::move(cookies);
    }
    // The token and the cookie values are what log lines must not show. This also runs when no
    // cookie was found, so that the token is still covered.
    std::vector<std::string> secrets;
    if (connectionParams_.token) secrets.push_back(*connectionParams_.token);
    for (const auto& cookie : cookies_.value_or(std::vector<platform::HTTPCookie>{})) secrets.push_back(cookie.value());
    redaction_ = platform::Redaction(secrets);
}

void MVLivenessManager::initSocket() {
    // The case id is always sent, the token only when there is one.
    std::map<std::string, nlohmann::json> connectParams{{"caseId", connectionParams_.caseId_}};
    if (connectionParams_.token) connectParams["token"] = *connectionParams_.token;
    const platform::URL socketURL = connectionParams_.url_.appendingPathComponent(kSocketPath);

    using Option = platform::SocketIOClientOption;
    platform::SocketIOClientConfiguration config{Option::secure(connectionParams_.secure), Option::compress(),
                                                 Option::connectParams(std::move(connectParams)),
                                                 Option::path(socketURL.path())};
    // One transport is forced either way: polling when the parameters ask for it, otherwise
    // WebSockets.
    config.insert(connectionParams_.forcePolling ? Option::forcePolling(true) : Option::forceWebsockets(true));
    if (connectionParams_.logToFile) config.insert(Option::log(true));
    if (cookies_) config.insert(Option::cookies(*cookies_));

    auto manager = socketManagerFactory_(socketURL, config);
    socketManager_.store(manager);
    if (manager) {
        socketIOClient_.store(manager->defaultSocket());
    } else {
        // A factory that returns null ends the session here as a connection error, before start()
        // is called.
        socketIOClientConnectionError();
    }
}

// --- start and teardown ----------------------------------------------------------------------------

void MVLivenessManager::start() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    log("MVLivenessSocketManager start");
    // The handler is registered before connect(), so that the first events after the connection
    // already find it.
    registerSocketEvents();
    if (auto client = socketIOClient_.load()) {
        // Held weakly: the client may keep its timer after the teardown, and an engine whose session
        // ended must go as soon as its host lets go of it.
        client->connect(kConnectTimeout, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->onConnectTimeout();
        });
        // The camera starts without waiting for the connection, but not at all when there is no
        // client.
        startCamera();
    } else {
        socketIOClientConnectionError();
    }
}

void MVLivenessManager::registerSocketEvents() {
    if (auto client = socketIOClient_.load()) {
        // Held weakly, as every socket callback: the host's last reference is the engine's last. The
        // engine stays alive while the handler runs, also when the teardown drops the handler.
        client->onAny([weak = weak_from_this()](const platform::SocketAnyEvent& event) {
            if (const auto engine = weak.lock()) engine->onEvent(event.event, &event.items);
        });
    } else {
        socketIOClientConnectionError();
    }
}

void MVLivenessManager::onConnectTimeout() {
    // Late after a teardown (the client may have decided before it): nothing to say.
    if (finishSession_) return;
    log("ConnectionError - Timeout in socketIOClient connect");
    // tearDown() is asked first: if the session was already ended elsewhere it returns false, and
    // the outcome is left unclaimed.
    if (tearDown() && claimOutcome()) {
        post([](MVLivenessManagerDelegate& d) { d.MVLivenessManagerException(MVLivenessException::connection, {}); },
             true);
    }
}

// For callers that need the session ended but not whether they were the ones to end it.
void MVLivenessManager::stopSession() { tearDown(); }

// Returns true only to the caller that ended the session. The error events and the connect timeout
// use this to drop reports that come late.
bool MVLivenessManager::tearDown() {
    // exchange() sets the flag and reads its old value in one step, so of several callers at once
    // a single one goes on.
    if (finishSession_.exchange(true)) return false;
    stopCapture();
    closeClient();
    if (connectionParams_.logToFile) {
        // Both lines are logged before the upload is started, and after the client is closed.
        log("MVLivenessSocketManager - stopSession");
        log("MVLivenessSocketManager - sending Log to server");
        sendLogToServer();
    }
    return true;
}

void MVLivenessManager::closeClient() {
    // Declared so that the client goes before its manager.
    const auto manager = socketManager_.exchange(nullptr);
    const auto client = socketIOClient_.exchange(nullptr);
    if (client) client->disconnect();
    if (manager) {
        // Keeps the manager from opening the connection again after the disconnect.
        manager->setReconnects(false);
        if (client) manager->removeSocket(client);
    }
}

void MVLivenessManager::sendLogToServer() {
    // Posts even without a readable file (then without a body). The completion keeps no engine alive.
    platform::sendClientLog({.base = connectionParams_.url_,
                             .secure = connectionParams_.secure,
                             .caseId = connectionParams_.caseId_,
                             .logFolder = MVLog::logPath(),
                             .sendWithoutFile = true,
                             .onFailure = [caseId = connectionParams_.caseId_, redaction = redaction_](
                                              const std::string& line) { MVLog::log(caseId, redaction.apply(line)); }});
}

// --- delivery to the delegate ----------------------------------------------------------------------

void MVLivenessManager::setDelegate(std::weak_ptr<MVLivenessManagerDelegate> delegate) {
    delivery_.setDelegate(std::move(delegate), weak_from_this());
}

// --- the dialogue ----------------------------------------------------------------------------------

void MVLivenessManager::log(const std::string& message) const {
    // Redaction is applied here, so callers can pass their text as it is. Without logToFile
    // nothing is written.
    if (connectionParams_.logToFile) MVLog::log(connectionParams_.caseId_, redaction_.apply(message));
}

// Dispatches on the event name and looks at the first item only. Names not listed are logged, if
// logging is on, and otherwise ignored. Missing or malformed progress data prints a console line
// and reports nothing.
void MVLivenessManager::onEvent(const std::string& name, const nlohmann::json* dataArray) {
    // log() checks the same flag; testing it here avoids building the description of the items
    // when it would be thrown away.
    if (connectionParams_.logToFile) {
        static const nlohmann::json kNoData = nlohmann::json::array({"no data"});
        log("socketIOClient - onEvent Name:" + escapingControlCharacters(name) +
            " data:" + describeItems(dataArray ? *dataArray : kNoData));
    }
    const nlohmann::json* item = itemZero(dataArray);

    if (name == "onInitLibrary") {
        if (auto client = socketIOClient_.load()) {
            // In developer mode the server gets "dev_mode" ahead of "doReset".
            if (connectionParams_.devMode) {
                log("socketIOClient - emit \"dev_mode\"");
                client->emit("dev_mode");
            }
            log("socketIOClient - emit \"doReset\"");
            client->emit("doReset");
            // The flag is written on the main queue, and the captured reference keeps the engine
            // alive until then.
            platform::mainQueue()->post([self = shared_from_this()] { self->libInited_ = true; });
        } else {
            // No client means the session was torn down; a late event reports nothing.
            stopSession();
        }
    } else if (name == "onFaceImage") {
        if (item && item->is_string()) {
            auto image = decodeBase64ToImage(item->get_ref<const std::string&>());
            // A text that does not decode clears the earlier picture, whereas an item that is not
            // a string leaves it in place. Nothing is reported now; the picture goes out with a
            // status result.
            faceImage_.store(image ? std::make_shared<const platform::Image>(std::move(*image)) : nullptr);
        } else {
            consoleLine("NO faceImageBase64 ????");
        }
    } else if (name == "onTargetUpdate") {
        if (item && item->is_object()) {
            const auto direction = item->contains("direction") ? asInt((*item)["direction"]) : std::nullopt;
            const auto directionProgress =
                item->contains("directionProgress") ? asFloat((*item)["directionProgress"]) : std::nullopt;
            const auto waitProgress = item->contains("waitProgress") ? asFloat((*item)["waitProgress"]) : std::nullopt;
            // All three numbers are required: one missing or out of range drops the whole update.
            if (direction && directionProgress && waitProgress) {
                const auto target = makeLivenessTarget(*direction);
                postProgress([target, dp = *directionProgress, wp = *waitProgress](MVLivenessManagerDelegate& d) {
                    // A direction for which makeLivenessTarget() gives no target is dropped
                    // silently at delivery.
                    if (target) d.MVLivenessManagerOnTaget(*target, dp, wp);
                });
            } else {
                consoleLine("NO TargetUpdateJSON cuntent????");
            }
        } else {
            consoleLine("NO TargetUpdateJSON ????");
        }
    } else if (name == "status") {
        const auto status = item ? asInt(*item) : std::nullopt;
        if (status) {
            onStatusCallback(*status);
        } else {
            consoleLine("NO status ????");
        }
    } else if (name == "process_completed") {
        // The claim precedes the teardown here, unlike in the error events, where the result of
        // tearDown() decides first.
        if (claimOutcomeOfOpenSession()) {
            stopSession();
            post([](MVLivenessManagerDelegate& d) { d.MVLivenessManagerProcessCompleted(); }, true);
        }
    } else if (name == "onPassiveCheckProgress") {
        // The camera and its preview go before the progress is read, so they stop even when the
        // item is missing. The socket stays open for the events that follow.
        stopCapture();
        removePreviewLayer();
        if (const auto progress = item ? asFloat(*item) : std::nullopt) {
            postProgress([p = *progress](MVLivenessManagerDelegate& d) { d.MVLivenessManagerPassiveCheckProgress(p); });
        } else {
            consoleLine("NO passiveCheckProgress ????");
        }
    } else if (name == "serverError") {
        // Reports only when this event ended the session: after a teardown it is late.
        if (tearDown() && claimOutcome()) {
            std::optional<std::string> message;
            if (item && item->is_object()) {
                if (item->contains("message") && (*item)["message"].is_string()) {
                    message = (*item)["message"].get<std::string>();
                }
            } else {
                consoleLine("NO transcriptionDict ????");
            }
            post(
                [message](MVLivenessManagerDelegate& d) {
                    d.MVLivenessManagerException(MVLivenessException::server, message);
                },
                true);
        }
    } else if (name == "error") {
        // Reported as a connection failure, with the item as its text when it is a string.
        if (tearDown() && claimOutcome()) {
            std::optional<std::string> text;
            if (item && item->is_string()) text = item->get<std::string>();
            post(
                [text](MVLivenessManagerDelegate& d) {
                    d.MVLivenessManagerException(MVLivenessException::connection, text);
                },
                true);
        }
    }
}

// Statuses 0, 1 and 8 end the session, 2 to 7 are hints about the face, and 10 announces the
// passive check without ending anything.
void MVLivenessManager::onStatusCallback(long long status) {
    switch (status) {
        case 0:
        case 1:
            if (claimOutcomeOfOpenSession()) {
                stopSession();
                const bool succeeded = status == 0;
                post(
                    [this, succeeded](MVLivenessManagerDelegate& d) {
                        // Read at delivery, not when the status arrives, so a picture stored in
                        // between is the one handed over.
                        auto image = copyOf(faceImage_.load());
                        if (succeeded) {
                            d.MVLivenessManagerSucceeded(std::move(image));
                        } else {
                            d.MVLivenessManagerFailed(std::move(image));
                        }
                    },
                    true);
            }
            break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            // Once delegateCalled_ is set, hints about the face are no longer passed on.
            if (!delegateCalled_) {
                // Depends on the order of the enumerators: status 2 becomes 0, alignFace, and
                // status 7 becomes 5, faceFound. Reordering them would change the hints.
                const auto faceStatus = static_cast<MVFaceStatus>(status - 2);
                postProgress(
                    [faceStatus](MVLivenessManagerDelegate& d) { d.MVLivenessManagerFaceStatusChanged(faceStatus); });
            }
            break;
        case 8:
            // The outcome is claimed at once, not in the posted task, so the claim does not wait
            // for the main queue.
            if (claimOutcomeOfOpenSession()) {
                // The teardown runs on the main queue, also when the screen is gone.
                platform::mainQueue()->post([self = shared_from_this()] {
                    self->stopSession();
                    self->deliver(
                        [engine = self.get()](MVLivenessManagerDelegate& d) {
                            d.MVLivenessManagerTimeout(copyOf(engine->faceImage_.load()));
                        },
                        true);
                });
            }
            break;
        case 10:
            postProgress([](MVLivenessManagerDelegate& d) { d.MVLivenessManagerStartPassiveCheck(); });
            break;
        default:  // 9, and anything outside 0 to 10
            break;
    }
}

// Tells the server why the session ends, and tears down only in the acknowledgement callback.
// Disconnecting straight after the emit could lose the message; the timeout keeps a silent server
// from holding the session open.
void MVLivenessManager::reportFailure(const std::string& text) {
    // Gives an object, so for cancel() the server receives [{"error_message": "userCanceled"}].
    const nlohmann::json item = {{"error_message", text}};
    if (auto client = socketIOClient_.load()) {
        client->emitWithAck("report_failure", nlohmann::json::array({item}))
            .timingOut(kReportFailureTimeout, [self = shared_from_this()](const nlohmann::json&) {
                // stopSession() lets go of the client, which may destroy this callback and its
                // captured reference while it runs. The local copy keeps the engine alive until
                // the call returns.
                const auto engine = self;
                engine->stopSession();
            });
    } else {
        socketIOClientConnectionError();
    }
}

void MVLivenessManager::cancel() {
    PLATFORM_DCHECK_ON(platform::mainQueue());
    // Claimed before anything is posted, so a cancel that comes after another outcome does
    // nothing.
    if (!claimOutcome()) return;
    platform::mainQueue()->post([self = shared_from_this()] {
        self->reportFailure("userCanceled");
        // Does not wait for the server's acknowledgement: with a client present, the delegate can
        // hear of the cancellation before the session is torn down.
        self->deliver([](MVLivenessManagerDelegate& d) { d.MVLivenessManagerCanceled(); }, true);
    });
}

// Used wherever a client is needed and there is none. It ends the session even when the outcome is
// already claimed, as when reportFailure() runs for cancel(), and reports only if the claim
// succeeds.
void MVLivenessManager::socketIOClientConnectionError() {
    stopSession();
    if (claimOutcome()) {
        post([](MVLivenessManagerDelegate& d) { d.MVLivenessManagerException(MVLivenessException::connection, {}); },
             true);
    }
}

}  // namespace vivacore
