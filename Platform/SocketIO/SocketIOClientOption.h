#pragma once

#include "Platform/Export.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

class HTTPCookie;
class TaskQueue;

// One setting of a Socket.IO client manager. Options compare equal when they are of the same kind,
// whatever their values, so a configuration holds at most one option of each kind.
class PLATFORM_EXPORT SocketIOClientOption {
  public:
    enum class Kind {
        compress,
        connectParams,
        cookies,
        extraHeaders,
        forcePolling,
        forceWebsockets,
        handleQueue,
        log,
        path,
        reconnectAttempts,
        reconnectWait,
        reconnects,
        secure,
    };

    // Offers permessage-deflate on the WebSocket.
    static SocketIOClientOption compress();
    // Query parameters of every request, percent-encoded; "EIO=4" is added unless one is named "EIO".
    // Texts are sent as they are, other values as their JSON text.
    static SocketIOClientOption connectParams(std::map<std::string, nlohmann::json> params);
    // Cookies for the Cookie header; only those that match the request URL are sent.
    static SocketIOClientOption cookies(std::vector<HTTPCookie> cookies);
    static SocketIOClientOption extraHeaders(std::map<std::string, std::string> headers);
    // Long-polling only; both forced transports together force neither.
    static SocketIOClientOption forcePolling(bool on);
    static SocketIOClientOption forceWebsockets(bool on);
    // The serial queue of every handler, acknowledgement callback, completion and time-out
    // (default: the main queue).
    static SocketIOClientOption handleQueue(std::shared_ptr<TaskQueue> queue);
    // Client logging to standard error (no token, cookie value or binary payload is ever printed).
    static SocketIOClientOption log(bool on);
    // The Engine.IO path; replaces the URL's path; a trailing "/" is added when missing.
    static SocketIOClientOption path(std::string path);
    // Reconnection attempts after a lost connection; -1 (the default) tries for ever.
    static SocketIOClientOption reconnectAttempts(int attempts);
    // Base delay between reconnection attempts in seconds (default 10), growing by 1.5 per attempt up
    // to 30 s (or the base, when larger), with up to 50 % random jitter.
    static SocketIOClientOption reconnectWait(double seconds);
    static SocketIOClientOption reconnects(bool on);
    // https/wss instead of http/ws; an https or wss URL turns it on.
    static SocketIOClientOption secure(bool on);

    Kind kind() const { return kind_; }
    // The kind's name ("compress", "connectParams", ...).
    std::string description() const;
    bool operator==(const SocketIOClientOption& other) const { return kind_ == other.kind_; }

    // Values; each accessor is meaningful for its kinds only and gives an empty value otherwise.
    bool boolValue() const;                  // forcePolling, forceWebsockets, log, reconnects, secure
    int intValue() const;                    // reconnectAttempts
    double doubleValue() const;              // reconnectWait
    const std::string& stringValue() const;  // path
    const std::map<std::string, nlohmann::json>& params() const;  // connectParams
    const std::map<std::string, std::string>& headers() const;    // extraHeaders
    const std::vector<HTTPCookie>& cookieList() const;            // cookies
    const std::shared_ptr<TaskQueue>& queue() const;              // handleQueue

  private:
    struct Value;
    SocketIOClientOption(Kind kind, std::shared_ptr<const Value> value);
    static const Value& emptyValue();

    Kind kind_;
    std::shared_ptr<const Value> value_;
};

}  // namespace platform
