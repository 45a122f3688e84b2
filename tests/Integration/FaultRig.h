#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Capture/CaptureDevice.h"
#include "Platform/Capture/SyntheticCamera.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/URL.h"
#include "Platform/UI/Window.h"
#include "Textavia/Controller/MVOCRScanViewController.h"
#include "Textavia/Manager/MVTessalOCRManager.h"
#include "Vivacore/Controller/MVLivenessVC.h"
#include "Vivacore/Manager/MVLivenessManager.h"
#include "tests/Support/EngineRecorders.h"
#include "tests/Support/HostRecorders.h"
#include "tests/Support/NodeProcess.h"

namespace platform::test {

enum class EngineKind { liveness, scan };
// `upgrade`: polling upgraded to WebSocket, which only the scan engine does (its host's option set
// forces both transports, which forces neither).
enum class Transport { websocket, polling, upgrade };
// How the engine reaches the server.
enum class Link { proxy, refused, tlsTrusted, tlsUntrusted, tlsWrongHost, tlsToPlainServer };
// The camera the engine films with: frames flowing, or a back camera whose lens never settles.
enum class Camera { running, neverSettles };
// What the test drives: the engine through its delegate, or the screen (presented in a window on the
// main loop) through its host delegate.
enum class Driver { engine, screen };

using Calls = std::vector<std::string>;

// Throw-away certificates for the TLS rows, made once per process: a CA that SSL_CERT_FILE trusts,
// a server certificate it signed for localhost, one it signed for another host, and a self-signed
// one for localhost.
struct TlsFiles {
    std::string dir;
    static const TlsFiles& get();
};

// One session of one engine against the scripted server, with the fault proxy between them; the
// test thread is the main thread and runs the main queue (the client's handler queue) while it waits.
class FaultRig {
  public:
    struct Setup {
        EngineKind engine = EngineKind::liveness;
        Transport transport = Transport::websocket;
        Link link = Link::proxy;
        Camera camera = Camera::running;
        Driver driver = Driver::engine;
        std::vector<std::string> serverArgs;
        std::string caseId = "case-1";
    };
    explicit FaultRig(Setup setup);
    ~FaultRig();

    const Setup& setup() const { return setup_; }
    bool liveness() const { return setup_.engine == EngineKind::liveness; }

    // The engine as its screen drives it: delegate, capture session, then start(); or the screen
    // presented.
    void start();
    // The host dismisses the screen and, with `release`, lets it go. Driving the engine: the liveness screen tears its
    // engine down as it disappears; the scan screen does nothing then, and its destruction ends the
    // session.
    void dismiss(bool release = true);
    // The back button.
    void cancel();

    void pump(double seconds);
    bool pumpUntil(const std::function<bool()>& done, double seconds);
    // The next server line that `match` accepts, running the main queue meanwhile.
    std::optional<nlohmann::json> waitServer(const std::function<bool(const nlohmann::json&)>& match,
                                             double seconds = 15);
    bool waitServerEvent(const std::string& event, double seconds = 15);
    // The server's "message" line of the client event `name`.
    bool waitMessage(const std::string& name, double seconds = 15);
    // The server opens the session and waits for the first frame.
    bool open(double seconds = 15);
    // The server ends the session with its success event.
    void succeed();
    void emit(const std::string& event, nlohmann::json args = nlohmann::json::array());
    // One Engine.IO message, as is ("42[...]" is an event, "43<id>[...]" an acknowledgement).
    void raw(const std::string& text);
    void serverCommand(const nlohmann::json& command);
    void proxyCommand(const nlohmann::json& command);
    // Stops the server and starts a new one on the same port, without the old one's sessions.
    void restartServer(double downSeconds);
    void stopServer();

    // The server's connection lines not yet taken, for a failing row's message.
    std::string serverTrace() const;

    Calls calls() const { return recorder().calls(); }
    Calls outcomes() const { return recorder().outcomes(); }
    const CallRecord& recorder() const;

  private:
    std::vector<std::string> peerArgs(int port) const;
    std::string baseURL() const;

    Setup setup_;
    std::unique_ptr<NodeProcess> server_;
    std::unique_ptr<NodeProcess> proxy_;
    int serverPort_ = 0;
    int refusedPort_ = 0;
    std::shared_ptr<LivenessRecorder> livenessRecorder_ = std::make_shared<LivenessRecorder>();
    std::shared_ptr<ScanRecorder> scanRecorder_ = std::make_shared<ScanRecorder>();
    std::shared_ptr<vivacore::MVLivenessManager> liveness_;
    std::shared_ptr<textavia::MVTessalOCRManager> scan_;
    std::shared_ptr<LivenessHostRecorder> livenessHost_ = std::make_shared<LivenessHostRecorder>();
    std::shared_ptr<ScanHostRecorder> scanHost_ = std::make_shared<ScanHostRecorder>();
    std::shared_ptr<Window> window_;
    std::shared_ptr<vivacore::MVLivenessVC> livenessScreen_;
    std::shared_ptr<textavia::MVOCRScanViewController> scanScreen_;
};

}  // namespace platform::test
