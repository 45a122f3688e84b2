#pragma once

#include "Platform/Export.h"

#include <functional>
#include <optional>
#include <string>

#include "Platform/Net/URLRequest.h"

namespace platform {

// The verification servers' client-log endpoint, which both deliverables post their per-case log to.

// POST "<base>/api/v1/session/<caseId>/client/log": the case identifier is one percent-encoded path
// segment; https when `secure` is on and the base says http; exactly the header fields
// "content-type: application/json" and "cache-control: no-cache"; 10 s time-out; `body` as UTF-8.
// Nothing when `secure` asks for https and no https URL can be formed from the base.
PLATFORM_EXPORT std::optional<URLRequest> makeClientLogRequest(const URL& base, bool secure, const std::string& caseId,
                                               const std::optional<std::string>& body);

struct PLATFORM_EXPORT ClientLogUpload {
    URL base;
    bool secure = true;
    std::string caseId;
    // The folder of "<caseId>.txt".
    std::string logFolder;
    // With no readable file (or an unsafe case identifier): post without a body, or send nothing.
    bool sendWithoutFile = true;
    // Called on the URL session's queue with "sendLogToServer error: <description>" when the exchange
    // brought an error or no data.
    std::function<void(const std::string& line)> onFailure;
};

// Reads the file, starts the POST and returns at once. Without a request (see above) only the
// failure line is given, on the calling queue.
PLATFORM_EXPORT void sendClientLog(const ClientLogUpload& upload);

}  // namespace platform
