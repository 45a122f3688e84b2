/*
 * Turns an abort reason into its case name. A value outside the enumeration, such as one cast from
 * an unlisted integer, passes the switch and gives an empty string.
 */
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

}  // namespace textavia
