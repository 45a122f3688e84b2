#pragma once

#include "Textavia/TextaviaExport.h"

#include <optional>
#include <string>

#include "Platform/Base/Error.h"
#include "Platform/Net/URL.h"
#include "Platform/SocketIO/SocketIOClientConfiguration.h"

namespace textavia {

class MVTessalOCRManager;

// Where and how one scan session connects, and which document the server reads. A value: the
// screen and its engine keep copies.
class TEXTAVIA_EXPORT MVTessalOCRConnectionParams {
public:
    // The document service; its raw value is the connect parameter "ocrService".
    enum class MVOCRService { israeliId, israeliDrivingLicense, mrz, cardDetector };
    static std::string rawValue(MVOCRService service);
    // The service whose raw value equals `raw` exactly, or nothing.
    static std::optional<MVOCRService> serviceFromRawValue(const std::string& raw);

    // Both throw platform::ErrorException (domain "morvanta.ocr.connection.parms", code 505,
    // "wrong url format") when the URL has no host or its text does not parse as URL components.
    MVTessalOCRConnectionParams(const platform::URL& url, std::string token, std::string caseId,
                                MVOCRService service);
    MVTessalOCRConnectionParams(const platform::URL& url, std::string caseId, MVOCRService service);

    std::string getCaseId() const { return caseId_; }

    std::optional<std::string> token;  // connect parameter "token", sent only when present
    MVOCRService service;
    bool secure = true;                // secure transport of the Socket.IO client and the log upload
    bool forcePolling = false;         // the transport the engine forces: long-polling or WebSocket
    bool devMode = false;              // emit "dev_mode" when the server opens the session
    bool logToFile = false;            // log lines, client logging and the log upload
    // The host's own client options; the engine starts from them and inserts its own over them.
    std::optional<platform::SocketIOClientConfiguration> socketIOClientConfiguration;

private:
    friend class MVTessalOCRManager;

    platform::URL url_;
    std::string caseId_;
};

using MVOCRService = MVTessalOCRConnectionParams::MVOCRService;

}  // namespace textavia
