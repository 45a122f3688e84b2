/*
 * Makes a session input from a camera, refusing a null device or one without access before any
 * input object exists.
 */
#include "Platform/Capture/CaptureDeviceInput.h"

namespace platform {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(std::shared_ptr<CaptureDevice> device, Error* error) {
    if (!device || device->capabilities().accessDenied) {
        if (error) *error = Error{"AVFoundationErrorDomain", -11852, "Cannot use camera", {}};
        return nullptr;
    }
    return std::make_shared<CaptureDeviceInput>(std::move(device));
}

}  // namespace platform
