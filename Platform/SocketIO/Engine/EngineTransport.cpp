/*
 * Stateless string helpers that build a transport's HTTP request fields and turn a refused answer
 * into error text.
 */
#include "Platform/SocketIO/Engine/EngineTransport.h"

namespace platform::sio {

std::string hostHeader(const EngineSettings& s) { return s.host + ":" + std::to_string(s.port); }

std::string requestTarget(const EngineSettings& s, const char* transport, const std::string& sid) {
    std::string t = s.path + "?transport=" + transport;
    // Appended verbatim, so it must already be encoded: "EIO=4" with sid "a1" gives
    // "/socket.io/?transport=polling&EIO=4&sid=a1".
    if (!s.query.empty()) t += "&" + s.query;
    if (!sid.empty()) t += "&sid=" + sid;
    return t;
}

std::string httpErrorText(unsigned status, const std::string& body) {
    // With exceptions off, a non-JSON body parses to a discarded value, which fails `is_object()`
    // and falls through to the status text.
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_object() && j.contains("message") && j["message"].is_string()) return j["message"].get<std::string>();
    return "HTTP status " + std::to_string(status);
}

}  // namespace platform::sio
