#include "Textavia/Models/MVOCRAbortReason.h"

namespace textavia {

std::string description(MVOCRAbortReason reason) {
    switch (reason) {
        case MVOCRAbortReason::userCanceled: return "userCanceled";
        case MVOCRAbortReason::appGoesToBackground: return "appGoesToBackground";
        case MVOCRAbortReason::cannotOpenCamera: return "cannotOpenCamera";
        case MVOCRAbortReason::serverError: return "serverError";
        case MVOCRAbortReason::connectionError: return "connectionError";
        case MVOCRAbortReason::sessionTimeout: return "sessionTimeout";
    }
    return {};
}

std::string description(MVTessalOCRExceptiom exception) {
    switch (exception) {
        case MVTessalOCRExceptiom::camera: return "camera";
        case MVTessalOCRExceptiom::server: return "server";
        case MVTessalOCRExceptiom::connection: return "connection";
    }
    return {};
}

}  // namespace textavia
