#pragma once

#include "Vivacore/VivacoreExport.h"

#include <optional>
#include <string>

#include "Platform/Base/Error.h"
#include "Platform/Net/URL.h"

namespace vivacore {

class MVLivenessManager;

// Where and how one liveness session connects. A value: the screen and its engine keep copies.
class VIVACORE_EXPORT MVLivenessConnectionParams {
public:
    // Both throw platform::ErrorException (domain "morvanta.liveness.connection.parms", code 505,
    // "wrong url format") when the URL has no host or its text does not parse as URL components.
    MVLivenessConnectionParams(const platform::URL& url, std::string token, std::string caseId);
    MVLivenessConnectionParams(const platform::URL& url, std::string caseId);

    std::string getCaseId() const { return caseId_; }

    std::optional<std::string> token;  // connect parameter "token", sent only when present
    bool secure = true;                // secure transport of the Socket.IO client and the log upload
    bool forcePolling = false;         // true: HTTP long-polling; false: WebSocket
    bool devMode = false;              // emit "dev_mode" when the server opens the session
    bool logToFile = false;            // log lines, client logging and the log upload

private:
    friend class MVLivenessManager;

    platform::URL url_;
    std::string caseId_;
};

}  // namespace vivacore
