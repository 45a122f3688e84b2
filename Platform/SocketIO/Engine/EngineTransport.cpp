#include "Platform/SocketIO/Engine/EngineTransport.h"

namespace platform::sio {

std::string hostHeader(const EngineSettings& s) { return s.host + ":" + std::to_string(s.port); }

std::string requestTarget(const EngineSettings& s, const char* transport, const std::string& sid) {
    std::string t = s.path + "?transport=" + transport;
    if (!s.query.empty()) t += "&" + s.query;
    if (!sid.empty()) t += "&sid=" + sid;
    return t;
}

}  // namespace platform::sio
