#include "Vivacore/Manager/MVLivenessManager.h"

namespace vivacore {

// The capture pipeline joins once the platform's capture session is in.
void MVLivenessManager::startCamera() {}
void MVLivenessManager::stopCapture() {}
void MVLivenessManager::removePreviewLayer() {}

}  // namespace vivacore
