#pragma once

#include "Textavia/TextaviaExport.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "Textavia/Models/MVOCRAbortReason.h"
#include "Textavia/Models/MVTessalOCRConnectionParams.h"

namespace textavia {

class MVOCRScanViewController;

// The host's receiver of a scan screen's outcome. Each requirement is called on the main queue; a
// screen calls at most one of them, at most once. The screen holds its delegate weakly.
class TEXTAVIA_EXPORT MVOCRScanViewControllerDelegate {
  public:
    virtual ~MVOCRScanViewControllerDelegate() = default;

    // The server read the document: `jsonData` is its result object exactly as sent; `forService` is
    // the service of the screen's connection parameters.
    virtual void scanSucceeded(MVOCRScanViewController& controller, MVOCRService forService,
                               const nlohmann::json& jsonData) = 0;
    // The session ended without a result. `optionalData` comes only with sessionTimeout (the server's
    // object, when it sent one); `optionalErrorDescription` only with the camera, server and connection
    // reasons (the engine's text, when it had one).
    virtual void scanAborted(MVOCRScanViewController& controller, MVOCRAbortReason reason,
                             const std::optional<nlohmann::json>& optionalData,
                             const std::optional<std::string>& optionalErrorDescription) = 0;
    // The server ended the process without a result.
    virtual void scanCompleted(MVOCRScanViewController& controller) = 0;
};

}  // namespace textavia
