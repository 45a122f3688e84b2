#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Textavia/Manager/MVTessalOCRExceptiom.h"

namespace textavia {

// How the scan engine drives its screen. Every requirement is called on the main queue. The engine
// lets at most one outcome (succeeded, timeout, completed, canceled, exception) through per session.
class MVTessalOCRManagerDelegate {
  public:
    virtual ~MVTessalOCRManagerDelegate() = default;

    // Each "onInitLibrary": the server is ready for frames.
    virtual void ocrScanStart() = 0;
    // "finalFrameResponse": `jsonData` is the server's result object exactly as received.
    virtual void ocrScanSucceeded(const nlohmann::json& jsonData) = 0;
    // "timeout": the server's object when it sent one.
    virtual void ocrScanTimeout(std::optional<nlohmann::json> optionalData) = 0;
    // "process_completed".
    virtual void ocrScanCompleted() = 0;
    // The user's cancel went out to the server.
    virtual void ocrScanCanceled() = 0;
    // A session-ending failure of the camera, the server or the connection.
    virtual void ocrScanException(MVTessalOCRExceptiom exception,
                                  std::optional<std::string> optionalErrorDescription) = 0;
};

}  // namespace textavia
