#pragma once

#include <optional>
#include <string>

#include "Platform/Graphics/Image.h"
#include "Vivacore/Manager/MVFaceStatus.h"
#include "Vivacore/Manager/MVLivenessException.h"
#include "Vivacore/Manager/MVLivenessTarget.h"

namespace vivacore {

// How the session engine drives its screen. Every requirement is called on the main queue. The
// engine lets at most one of the outcome requirements (canceled, succeeded, failed, timeout,
// exception, process completed) through.
class MVLivenessManagerDelegate {
  public:
    virtual ~MVLivenessManagerDelegate() = default;

    // The user's cancel went out to the server.
    virtual void MVLivenessManagerCanceled() = 0;
    // Status 0, with the face image held at the time of the call.
    virtual void MVLivenessManagerSucceeded(std::optional<platform::Image> optionalFaceImage) = 0;
    // Status 1.
    virtual void MVLivenessManagerFailed(std::optional<platform::Image> optionalFaceImage) = 0;
    // Status 8.
    virtual void MVLivenessManagerTimeout(std::optional<platform::Image> optionalFaceImage) = 0;
    // Status 2 to 7, only while no outcome is on its way.
    virtual void MVLivenessManagerFaceStatusChanged(MVFaceStatus newFaceStatus) = 0;
    // A session-ending failure: server error, connection failure or camera failure.
    virtual void MVLivenessManagerException(MVLivenessException exception,
                                            std::optional<std::string> optionalErrorDescription) = 0;
    // "onTargetUpdate" with a direction of 0 to 4.
    virtual void MVLivenessManagerOnTaget(MVLivenessTarget direction, float directionProgress, float waitProgress) = 0;
    // Status 10.
    virtual void MVLivenessManagerStartPassiveCheck() = 0;
    // "process_completed".
    virtual void MVLivenessManagerProcessCompleted() = 0;
    // "onPassiveCheckProgress" with a number.
    virtual void MVLivenessManagerPassiveCheckProgress(float progress) = 0;
};

}  // namespace vivacore
