/*
 * Turns a URL and a set of options into the settings of a connection core, then starts that core
 * on an I/O thread owned by the manager. Afterwards the manager mostly forwards to the core, and
 * itself keeps one client per namespace in a map under a mutex. Destruction asks the core to shut
 * down first and retires the thread second.
 */
#include "Platform/SocketIO/SocketManager.h"

#include <iostream>
#include <map>
#include <mutex>

#include "Platform/Base/TextEscaping.h"
#include "Platform/Dispatch/TaskQueue.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/URL.h"
#include "Platform/SocketIO/Engine/EngineSession.h"
#include "Platform/SocketIO/ManagerCore.h"
#include "Platform/SocketIO/SocketState.h"

namespace platform {

namespace {

using Kind = SocketIOClientOption::Kind;

// The connect parameters as a query: each name and value percent-encoded, then "EIO=4" unless a
// parameter is named exactly "EIO".
std::string makeQuery(const std::map<std::string, nlohmann::json>& params) {
    // The map orders the parameters by name: {"token": "x", "v": 2} gives "token=x&v=2&EIO=4", and
    // no parameters give "EIO=4".
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty()) query.push_back('&');
        // `dump` would put quotes around a string, so strings are taken as they are. For other
        // values the `replace` handler substitutes invalid UTF-8 instead of throwing.
        const std::string text = value.is_string()
                                     ? value.get<std::string>()
                                     : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        query += percentEncoded(name) + "=" + percentEncoded(text);
    }
    if (!params.contains("EIO")) query += std::string(query.empty() ? "" : "&") + "EIO=4";
    return query;
}

// An absent option reads the same as one set to false, so use this only where off is the default.
bool option(const SocketIOClientConfiguration& config, Kind kind) {
    auto o = config.find(kind);
    return o && o->boolValue();
}

}  // namespace

struct SocketManager::Sockets {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<SocketIOClient>> byNsp;
};

SocketManager::SocketManager() = default;

SocketManager::SocketManager(const URL& socketURL, SocketIOClientConfiguration config)
    : config_(std::move(config)), sockets_(std::make_unique<Sockets>()) {
    sio::ManagerSettings s;
    const std::string scheme = socketURL.scheme().value_or("");
    // Has to come before `secure` is read, since it also decides the default port. It overrides
    // the caller: https with secure(false) ends up secure on 443. An http URL leaves the option
    // alone.
    if (scheme == "https" || scheme == "wss") config_.insert(SocketIOClientOption::secure(true));
    s.engine.host = socketURL.host().value_or("");
    const bool secure = option(config_, Kind::secure);
    s.engine.port = static_cast<uint16_t>(socketURL.port().value_or(secure ? 443 : 80));
    // Storing the default makes it visible through `config()` and guarantees that the lookup below
    // finds a value to dereference.
    if (!config_.find(Kind::path)) config_.insert(SocketIOClientOption::path("/socket.io/"));
    s.engine.secure = option(config_, Kind::secure);
    std::string path = config_.find(Kind::path)->stringValue();
    // "chat" becomes "/chat/" and "" becomes "/". The empty case is settled first because `back()`
    // needs at least one character.
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() != '/') path.push_back('/');
    s.engine.path = path;
    auto params = config_.find(Kind::connectParams);
    s.engine.query = makeQuery(params ? params->params() : std::map<std::string, nlohmann::json>{});
    if (auto cookies = config_.find(Kind::cookies)) {
        // Only the cookies that the usual rules (domain, path, secure, expiry) allow for the requests.
        const auto requestURL = URL::make(std::string(s.engine.secure ? "https" : "http") + "://" + s.engine.host +
                                          ":" + std::to_string(s.engine.port) + s.engine.path);
        std::vector<HTTPCookie> matching;
        // Taken once, so that all cookies are judged for expiry at the same instant. If the URL
        // cannot be built, no cookie is sent.
        const auto now = std::chrono::system_clock::now();
        for (const auto& cookie : cookies->cookieList()) {
            if (requestURL && cookie.matches(*requestURL, now)) matching.push_back(cookie);
        }
        if (!matching.empty()) s.engine.headers.emplace_back("Cookie", cookieHeader(matching));
    }
    // Appended after the Cookie header without a check for names already there, so an extra header
    // called "Cookie" adds an entry rather than replacing one.
    if (auto extra = config_.find(Kind::extraHeaders)) {
        for (const auto& [name, value] : extra->headers()) s.engine.headers.emplace_back(name, value);
    }
    const bool polling = option(config_, Kind::forcePolling);
    const bool websockets = option(config_, Kind::forceWebsockets);
    // Both options on cancel out here, so the engine is never given two forced transports.
    s.engine.forcePolling = polling && !websockets;
    s.engine.forceWebsockets = websockets && !polling;
    s.engine.compress = config_.contains(SocketIOClientOption::compress());
    s.log = option(config_, Kind::log);
    // The text is joined before it is written and reaches the stream as one insertion, not as
    // three pieces that another thread's output could split.
    if (s.log) s.engine.log = [](const std::string& line) { std::cerr << "SocketIO: " + line + "\n"; };
    // These three overwrite a setting only when the option is present; otherwise the defaults of
    // `ManagerSettings` stand. That is why `reconnects` does not go through `option()`, which
    // would turn "not given" into off.
    if (auto r = config_.find(Kind::reconnects)) s.reconnects = r->boolValue();
    if (auto r = config_.find(Kind::reconnectAttempts)) s.reconnectAttempts = r->intValue();
    if (auto r = config_.find(Kind::reconnectWait)) s.reconnectWait = r->doubleValue();
    auto queue = config_.find(Kind::handleQueue);
    // A handler queue option holding a null pointer counts as not given.
    s.handleQueue = queue && queue->queue() ? queue->queue() : mainQueue();

    // The thread object comes first because the core is built with a reference to it.
    io_ = std::make_unique<sio::IoThread>();
    core_ = std::make_shared<sio::ManagerCore>(std::move(s), *io_);
}

// Never blocks: the I/O thread closes the connection (writing what is queued for up to a second),
// then ends and frees itself.
SocketManager::~SocketManager() {
    if (!core_) return;
    constexpr std::chrono::milliseconds kGrace{1000};
    core_->shutdown(kGrace);
    // The thread gets twice the core's grace, 2000 ms against 1000 ms, which leaves it time to
    // finish after the core's own limit has run out.
    io_->retire(2 * kGrace);
}

std::shared_ptr<SocketIOClient> SocketManager::defaultSocket() { return socket("/"); }

std::shared_ptr<SocketIOClient> SocketManager::socket(const std::string& nsp) {
    std::lock_guard lock(sockets_->mutex);
    // Creates an empty slot on first use and fills it under the same lock, so two threads asking
    // for one namespace get the same client.
    auto& slot = sockets_->byNsp[nsp];
    // Plain `new` because the constructor is private: the manager is a friend, `std::make_shared`
    // is not.
    if (!slot) slot = std::shared_ptr<SocketIOClient>(new SocketIOClient(core_->socket(nsp)));
    return slot;
}

// Under the one lock `socket()` takes too: a socket made meanwhile never gets the removed state.
std::shared_ptr<SocketIOClient> SocketManager::removeSocket(const std::shared_ptr<SocketIOClient>& socket) {
    if (!socket || !core_) return socket;
    std::lock_guard lock(sockets_->mutex);
    auto it = sockets_->byNsp.find(socket->nsp());
    // Compares the object as well as the name: a socket removed earlier must not evict the newer
    // one that has since taken its namespace.
    if (it == sockets_->byNsp.end() || it->second != socket) return socket;
    sockets_->byNsp.erase(it);
    if (socket->state_) core_->remove(socket->state_);
    return socket;
}

// A manager made by the protected constructor has no core, so this and the methods below fall back
// to fixed answers or do nothing.
bool SocketManager::reconnects() const { return core_ && core_->reconnects(); }

void SocketManager::setReconnects(bool on) {
    if (core_) core_->setReconnects(on);
}

SocketIOStatus SocketManager::status() const { return core_ ? core_->status() : SocketIOStatus::notConnected; }

std::shared_ptr<TaskQueue> SocketManager::handleQueue() const { return core_ ? core_->handleQueue() : mainQueue(); }

const SocketIOClientConfiguration& SocketManager::config() const { return config_; }

void SocketManager::disconnect() {
    if (core_) core_->disconnect();
}

}  // namespace platform
