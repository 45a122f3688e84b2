#pragma once

#include "Vivacore/VivacoreExport.h"

#include <optional>
#include <string>

#include "Platform/Graphics/Image.h"
#include "Vivacore/Models/MVLivenessAbortReason.h"

namespace vivacore {

class MVLivenessVC;

// The host's receiver of a liveness screen's outcome. The screen calls at most one of these, at most
// once, on the main queue, and only while it and the receiver are alive.
class VIVACORE_EXPORT MVLivenessVCDelegate {
  public:
    virtual ~MVLivenessVCDelegate() = default;

    // The server reported success and a face image had arrived; about 1.1 s after the report, when the
    // success sound and check mark have shown.
    virtual void livenessSucceeded(MVLivenessVC& vc, platform::Image faceImage) = 0;
    // Every other end of the session: the reason, the engine's face image when it held one (failure and
    // time-out of the check), and the engine's description of a failure when it gave one.
    virtual void livenessAborted(MVLivenessVC& vc, MVLivenessAbortReason reason,
                                 std::optional<platform::Image> optionalFaceImage,
                                 std::optional<std::string> optionalErrorDescription) = 0;
    // The server reported "process_completed", or success while no face image had arrived.
    virtual void livenessCompleted(MVLivenessVC& vc) = 0;
};

}  // namespace vivacore
