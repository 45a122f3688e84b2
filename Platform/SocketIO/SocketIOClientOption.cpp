/*
 * Builds the options and reads them back. Each factory except `compress` fills one field of a
 * fresh `Value` and hands it over as shared and const, so copies of an option share one block that
 * no longer changes. The accessors read a field without checking the kind; a field that the
 * factory did not set still holds its default, which is what a caller asking the wrong kind gets.
 */
#include "Platform/SocketIO/SocketIOClientOption.h"

#include <variant>

#include "Platform/Net/HTTPCookie.h"

namespace platform {

// One struct serves all kinds, with a field per value type rather than per kind: the on/off
// options share `flag`. It is defined here, where `HTTPCookie` is complete, so the header gets by
// with forward declarations.
struct SocketIOClientOption::Value {
    bool flag = false;
    int number = 0;
    double seconds = 0;
    std::string text;
    std::map<std::string, nlohmann::json> params;
    std::map<std::string, std::string> headers;
    std::vector<HTTPCookie> cookies;
    std::shared_ptr<TaskQueue> queue;
};

const SocketIOClientOption::Value& SocketIOClientOption::emptyValue() {
    // The accessors return references, so an option without a value needs an object that outlives
    // the call; this one is built on first use and shared.
    static const Value value;
    return value;
}

SocketIOClientOption::SocketIOClientOption(Kind kind, std::shared_ptr<const Value> value)
    : kind_(kind), value_(std::move(value)) {}

// Expands to several statements ending in a `return`, so it has to be the whole body of a factory.
// The argument is moved from and must not be used afterwards.
#define PLATFORM_SIO_OPTION(kind, field, arg)    \
    auto v = std::make_shared<Value>();          \
    v->field = std::move(arg);                   \
    return SocketIOClientOption(Kind::kind, std::move(v))

// Carries no value, as its presence is the whole setting. `boolValue()` is therefore false even
// here; test for it with the configuration's `contains`.
SocketIOClientOption SocketIOClientOption::compress() { return SocketIOClientOption(Kind::compress, nullptr); }
SocketIOClientOption SocketIOClientOption::connectParams(std::map<std::string, nlohmann::json> params) {
    PLATFORM_SIO_OPTION(connectParams, params, params);
}
SocketIOClientOption SocketIOClientOption::cookies(std::vector<HTTPCookie> cookies) {
    PLATFORM_SIO_OPTION(cookies, cookies, cookies);
}
SocketIOClientOption SocketIOClientOption::extraHeaders(std::map<std::string, std::string> headers) {
    PLATFORM_SIO_OPTION(extraHeaders, headers, headers);
}
// An explicit false is stored as an option of its own, so a configuration can tell "off" from "not
// given".
SocketIOClientOption SocketIOClientOption::forcePolling(bool on) { PLATFORM_SIO_OPTION(forcePolling, flag, on); }
SocketIOClientOption SocketIOClientOption::forceWebsockets(bool on) { PLATFORM_SIO_OPTION(forceWebsockets, flag, on); }
SocketIOClientOption SocketIOClientOption::handleQueue(std::shared_ptr<TaskQueue> queue) {
    PLATFORM_SIO_OPTION(handleQueue, queue, queue);
}
SocketIOClientOption SocketIOClientOption::log(bool on) { PLATFORM_SIO_OPTION(log, flag, on); }
SocketIOClientOption SocketIOClientOption::path(std::string path) { PLATFORM_SIO_OPTION(path, text, path); }
SocketIOClientOption SocketIOClientOption::reconnectAttempts(int attempts) {
    PLATFORM_SIO_OPTION(reconnectAttempts, number, attempts);
}
SocketIOClientOption SocketIOClientOption::reconnectWait(double seconds) {
    PLATFORM_SIO_OPTION(reconnectWait, seconds, seconds);
}
SocketIOClientOption SocketIOClientOption::reconnects(bool on) { PLATFORM_SIO_OPTION(reconnects, flag, on); }
SocketIOClientOption SocketIOClientOption::secure(bool on) { PLATFORM_SIO_OPTION(secure, flag, on); }

#undef PLATFORM_SIO_OPTION

std::string SocketIOClientOption::description() const {
    switch (kind_) {
        case Kind::compress:
            return "compress";
        case Kind::connectParams:
            return "connectParams";
        case Kind::cookies:
            return "cookies";
        case Kind::extraHeaders:
            return "extraHeaders";
        case Kind::forcePolling:
            return "forcePolling";
        case Kind::forceWebsockets:
            return "forceWebsockets";
        case Kind::handleQueue:
            return "handleQueue";
        case Kind::log:
            return "log";
        case Kind::path:
            return "path";
        case Kind::reconnectAttempts:
            return "reconnectAttempts";
        case Kind::reconnectWait:
            return "reconnectWait";
        case Kind::reconnects:
            return "reconnects";
        case Kind::secure:
            return "secure";
    }
    // Reached only by a value outside the enumerators. The switch has no `default`, which lets
    // compilers warn when a new kind is not named here.
    return {};
}

bool SocketIOClientOption::boolValue() const { return value_ ? value_->flag : false; }
int SocketIOClientOption::intValue() const { return value_ ? value_->number : 0; }
double SocketIOClientOption::doubleValue() const { return value_ ? value_->seconds : 0; }
// The reference points into the shared value and stays valid while some option still holds that
// value. Do not keep it from a temporary option, such as the result of `find`, unless another copy
// lives on.
const std::string& SocketIOClientOption::stringValue() const { return (value_ ? *value_ : emptyValue()).text; }
const std::map<std::string, nlohmann::json>& SocketIOClientOption::params() const {
    return (value_ ? *value_ : emptyValue()).params;
}
const std::map<std::string, std::string>& SocketIOClientOption::headers() const {
    return (value_ ? *value_ : emptyValue()).headers;
}
const std::vector<HTTPCookie>& SocketIOClientOption::cookieList() const {
    return (value_ ? *value_ : emptyValue()).cookies;
}
const std::shared_ptr<TaskQueue>& SocketIOClientOption::queue() const {
    return (value_ ? *value_ : emptyValue()).queue;
}

}  // namespace platform
