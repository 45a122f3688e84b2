/*
 * Builds one client, an engine or a screen, and the two Node processes it talks through, then lets
 * a test drive both ends. The constructor starts the server, points the proxy at the server's port
 * and only then makes the client, whose URL names the proxy. Commands go to the processes as JSON
 * and count as carried out once a matching "done" line comes back. The waits on server and proxy
 * lines run through pumpUntil, which keeps the main loop turning so that client callbacks can
 * arrive meanwhile.
 */
#include "tests/Integration/FaultRig.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/UI/Button.h"
#include "Textavia/Controller/MVOCRScanViewControllerInternals.h"

namespace platform::test {

using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// The function-local static runs the script on the first call only; later calls return the same
// folder.
const TlsFiles& TlsFiles::get() {
    static const TlsFiles files = [] {
        TlsFiles f;
        // The process id keeps test processes that run side by side out of each other's folders.
        f.dir = std::string(MV_BINARY_DIR) + "/fault-tls-" + std::to_string(::getpid());
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // With set -e the first openssl command that fails ends the script with a non-zero status.
        // Since stderr is discarded, that status is the only sign of failure.
        const std::string script =
            "set -e; rm -rf " + f.dir + "; mkdir -p " + f.dir + "; cd " + f.dir + "; openssl req -x509" + ec +
            " -keyout ca.key -out ca.pem -days 2 -subj /CN=FaultCA -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign 2>/dev/null"
            "; for h in localhost wrong.example; do openssl req" +
            ec +
            " -keyout $h.key -out $h.csr -subj /CN=$h"
            " 2>/dev/null; printf \"subjectAltName=DNS:$h\" > $h.cnf; openssl x509 -req -in $h.csr -CA ca.pem"
            " -CAkey ca.key -CAcreateserial -out $h.pem -days 2 -extfile $h.cnf 2>/dev/null; done"
            "; openssl req -x509" +
            ec +
            " -keyout self.key -out self.pem -days 2 -subj /CN=localhost"
            " -addext subjectAltName=DNS:localhost 2>/dev/null";
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns the files.
        EXPECT_EQ(std::system(script.c_str()), 0);
        ::setenv("SSL_CERT_FILE", (f.dir + "/ca.pem").c_str(), 1);
        return f;
    }();
    return files;
}

namespace {

// A port on 127.0.0.1 with nothing listening on it.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the zero initialisation, so bind picks a free one and getsockname
    // reads back which. The socket never listens, and closing it releases the port number.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace

// Exactly one of liveness_, scan_, livenessScreen_ and scanScreen_ is set here, and the other
// methods use those pointers to tell what they drive.
FaultRig::FaultRig(Setup setup) : setup_(std::move(setup)) {
    // The device registry is shared by the whole process, so cameras registered earlier must go
    // before this session's camera is added.
    CaptureDevice::removeAllDevices();
    // A refused link starts no process: server_ and proxy_ stay null, waitServer then finds
    // nothing, and serverCommand and proxyCommand fail their assertion.
    if (setup_.link == Link::refused) {
        refusedPort_ = closedPort();
    } else {
        server_ = std::make_unique<NodeProcess>("faultPeer.js", peerArgs(0));
        EXPECT_GT(server_->port(), 0) << server_->error();
        // Kept because the proxy's target is fixed when it starts: a restarted server has to come
        // back on this same port.
        serverPort_ = server_->port();
        proxy_ = std::make_unique<NodeProcess>("faultProxy.js",
                                               std::vector<std::string>{"--target", std::to_string(serverPort_)});
        EXPECT_GT(proxy_->port(), 0) << proxy_->error();
    }

    CaptureDeviceCapabilities caps;
    caps.frameRate = 15;
    caps.focusAdjustDuration = seconds(0.05);
    // The front camera serves only liveness with a running camera. The other combinations get the
    // back camera, and the display and createSession flags below follow the same condition.
    if (liveness() && setup_.camera == Camera::running) {
        caps.uniqueID = "front";
        caps.position = CaptureDevicePosition::front;
    } else {
        caps.uniqueID = "back";
        caps.position = CaptureDevicePosition::back;
        // 100000 seconds is far beyond the rig's default waits of 15 seconds, so focusing does not
        // end within a test.
        if (setup_.camera == Camera::neverSettles) caps.focusAdjustDuration = seconds(100000);
    }
    CaptureDevice::registerDevice(SyntheticCamera::create(caps));

    const auto url = *URL::make(baseURL());
    const bool secure = setup_.link != Link::proxy && setup_.link != Link::refused;
    const bool polling = setup_.transport == Transport::polling;
    const bool screen = setup_.driver == Driver::screen;
    if (screen) window_ = std::make_shared<Window>(Size{375, 812});
    if (liveness() && screen) {
        vivacore::MVLivenessConnectionParams p(url, "tok-9", setup_.caseId);
        p.secure = secure;
        p.forcePolling = polling;
        livenessScreen_ = vivacore::MVLivenessVC::make(p);
        livenessScreen_->delegate = livenessHost_;
        livenessScreen_->customization.setDisplayBackCamera(setup_.camera != Camera::running);
    } else if (screen) {
        textavia::MVTessalOCRConnectionParams p(url, "tok-9", setup_.caseId, textavia::MVOCRService::israeliId);
        p.secure = secure;
        p.forcePolling = polling;
        scanScreen_ = textavia::MVOCRScanViewController::make(p);
        scanScreen_->delegate = scanHost_;
    } else if (liveness()) {
        vivacore::MVLivenessConnectionParams p(url, "tok-9", setup_.caseId);
        p.secure = secure;
        p.forcePolling = polling;
        liveness_ = vivacore::MVLivenessManager::make(p);
        liveness_->setDelegate(livenessRecorder_);
        liveness_->createSession(setup_.camera == Camera::running);
    } else {
        textavia::MVTessalOCRConnectionParams p(url, "tok-9", setup_.caseId, textavia::MVOCRService::israeliId);
        p.secure = secure;
        p.forcePolling = polling;
        // Transport::upgrade is acted on only here, for the scan engine driven directly. Both
        // options are passed together, in place of a single forced transport.
        if (setup_.transport == Transport::upgrade) {
            p.socketIOClientConfiguration = SocketIOClientConfiguration{SocketIOClientOption::forcePolling(true),
                                                                        SocketIOClientOption::forceWebsockets(true)};
        }
        scan_ = textavia::MVTessalOCRManager::make(p);
        scan_->setDelegate(scanRecorder_);
        scan_->createSession();
    }
}

FaultRig::~FaultRig() {
    dismiss();
    // Gives work queued by the teardown a tenth of a second on the main loop while the recorders,
    // the window and the processes still exist.
    pump(0.1);
    CaptureDevice::removeAllDevices();
}

// Port 0 lets the server choose its port; restartServer passes the earlier one instead.
std::vector<std::string> FaultRig::peerArgs(int port) const {
    std::vector<std::string> args = {"--peer", liveness() ? "liveness" : "ocr", "--port", std::to_string(port)};
    const auto& tls = setup_.link;
    if (tls == Link::tlsTrusted || tls == Link::tlsUntrusted || tls == Link::tlsWrongHost) {
        // For tlsTrusted this gives localhost.pem and localhost.key. The self pair names the right
        // host but is not signed by the CA; the wrong.example pair is signed but names another
        // host. The get() call also sets SSL_CERT_FILE, before the constructor makes the client.
        const std::string stem = TlsFiles::get().dir + "/" +
                                 (tls == Link::tlsTrusted     ? "localhost"
                                  : tls == Link::tlsWrongHost ? "wrong.example"
                                                              : "self");
        for (const auto& a : {std::string("--tlsCert"), stem + ".pem", std::string("--tlsKey"), stem + ".key"}) {
            args.push_back(a);
        }
    }
    args.insert(args.end(), setup_.serverArgs.begin(), setup_.serverArgs.end());
    return args;
}

std::string FaultRig::baseURL() const {
    if (setup_.link == Link::refused) return "http://127.0.0.1:" + std::to_string(refusedPort_);
    const bool tls = setup_.link != Link::proxy;
    return std::string("http://") + (tls ? "localhost" : "127.0.0.1") + ":" + std::to_string(proxy_->port());
}

void FaultRig::start() {
    if (liveness_) liveness_->start();
    if (scan_) scan_->start();
    if (livenessScreen_) window_->present(livenessScreen_);
    if (scanScreen_) window_->present(scanScreen_);
    if (window_) MainLoop::runUntilIdle();
}

void FaultRig::dismiss(bool release) {
    if (liveness_) liveness_->stopSession();
    // The check for a root controller lets dismiss run twice, as when a test calls it and the
    // destructor does so again.
    if (window_ && window_->rootViewController()) window_->dismiss();
    if (!release) return;
    // Only the engines and screens are let go. The recorders stay, so calls() and outcomes() can
    // still be read afterwards.
    liveness_.reset();
    scan_.reset();
    livenessScreen_.reset();
    scanScreen_.reset();
}

void FaultRig::cancel() {
    if (liveness_) liveness_->cancel();
    if (scan_) scan_->cancelSession();
    if (livenessScreen_) livenessScreen_->btnBackTapped(nullptr);
    if (scanScreen_) {
        auto back = textavia::MVOCRScanViewControllerInternals(*scanScreen_).btnBackRight();
        EXPECT_TRUE(back && back->tap());
    }
}

// The condition is never true, so each turn of the loop runs for its full 10 ms slice until the
// deadline has passed.
void FaultRig::pump(double s) {
    const auto until = SteadyClock::now() + std::chrono::duration<double>(s);
    while (SteadyClock::now() < until) MainLoop::runUntil([] { return false; }, seconds(0.01));
}

bool FaultRig::pumpUntil(const std::function<bool()>& done, double s) {
    const auto until = SteadyClock::now() + std::chrono::duration<double>(s);
    while (!done() && SteadyClock::now() < until) MainLoop::runUntil(done, seconds(0.01));
    // Asks once more after the loop, so a condition met during the last slice still counts. done
    // is therefore called again even after it has returned true and must bear that.
    return done();
}

std::optional<json> FaultRig::waitServer(const std::function<bool(const json&)>& match, double s) {
    std::optional<json> found;
    if (!server_) return found;
    pumpUntil(
        [&] {
            // Once a line is found it must not be searched for again: pumpUntil calls this once
            // more at the end, and a second search would overwrite the result. The 1 ms limit
            // returns control to the main loop quickly.
            if (!found) found = server_->waitFor(match, std::chrono::milliseconds(1));
            return found.has_value();
        },
        s);
    return found;
}

bool FaultRig::waitServerEvent(const std::string& event, double s) {
    return waitServer([&](const json& j) { return j.value("event", "") == event; }, s).has_value();
}

bool FaultRig::waitMessage(const std::string& name, double s) {
    return waitServer([&](const json& j) { return j.value("event", "") == "message" && j.value("name", "") == name; },
                      s)
        .has_value();
}

// emit returns after the server's "done" line or its timeout, and only then does the wait for the
// frame begin.
bool FaultRig::open(double s) {
    emit("onInitLibrary");
    return waitServerEvent("frame", s);
}

void FaultRig::succeed() {
    if (liveness()) {
        emit("status", json::array({0}));
    } else {
        emit("finalFrameResponse", json::array({json::object()}));
    }
}

void FaultRig::emit(const std::string& event, json args) {
    // For open() this sends {"cmd":"emit","event":"onInitLibrary","args":[]}.
    serverCommand({{"cmd", "emit"}, {"event", event}, {"args", std::move(args)}});
}

void FaultRig::raw(const std::string& text) { serverCommand({{"cmd", "raw"}, {"text", text}}); }

void FaultRig::serverCommand(const json& command) {
    // A failed ASSERT leaves only this function; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(server_);
    const std::string name = command["cmd"];
    server_->send(command);
    EXPECT_TRUE(
        waitServer([&](const json& j) { return j.value("event", "") == "done" && j.value("cmd", "") == name; }, 10))
        << name;
}

void FaultRig::proxyCommand(const json& command) {
    ASSERT_TRUE(proxy_);
    const std::string name = command["cmd"];
    proxy_->send(command);
    std::optional<json> done;
    EXPECT_TRUE(pumpUntil(
        [&] {
            // The same guard as in waitServer, which cannot be used here because it reads the
            // server's lines, not the proxy's.
            if (!done) {
                done = proxy_->waitFor(
                    [&](const json& j) { return j.value("event", "") == "done" && j.value("cmd", "") == name; },
                    std::chrono::milliseconds(1));
            }
            return done.has_value();
        },
        10))
        << name;
}

void FaultRig::stopServer() { server_.reset(); }

void FaultRig::restartServer(double downSeconds) {
    // The old process must be gone before the new one starts, since both use the same port.
    // Pumping in between lets the client notice the loss and react to it.
    server_.reset();
    pump(downSeconds);
    server_ = std::make_unique<NodeProcess>("faultPeer.js", peerArgs(serverPort_));
    EXPECT_EQ(server_->port(), serverPort_) << server_->error();
}

std::string FaultRig::serverTrace() const {
    std::string out;
    if (!server_) return out;
    for (const auto& line : server_->pending()) {
        const std::string event = line.value("event", "");
        if (event == "connection" || event == "disconnect" || event == "engineClose") out += line.dump() + "\n";
    }
    return out;
}

// All four recorders exist from construction, so the reference is valid in every setup, but only
// the one set as delegate receives calls.
const CallRecord& FaultRig::recorder() const {
    if (setup_.driver == Driver::screen) {
        if (liveness()) return *livenessHost_;
        return *scanHost_;
    }
    if (liveness()) return *livenessRecorder_;
    return *scanRecorder_;
}

}  // namespace platform::test
