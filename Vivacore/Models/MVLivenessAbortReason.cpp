/*
 * Spells an abort reason exactly as its enumerator is written, through a switch without a default.
 */
#include "Vivacore/Models/MVLivenessAbortReason.h"

namespace vivacore {

std::string description(MVLivenessAbortReason reason) {
    switch (reason) {
        case MVLivenessAbortReason::userCanceled: return "userCanceled";
        case MVLivenessAbortReason::livenessFailed: return "livenessFailed";
        case MVLivenessAbortReason::livenessTimeout: return "livenessTimeout";
        case MVLivenessAbortReason::cannotOpenCamera: return "cannotOpenCamera";
        case MVLivenessAbortReason::appGoesToBackground: return "appGoesToBackground";
        case MVLivenessAbortReason::serverError: return "serverError";
        case MVLivenessAbortReason::connectionError: return "connectionError";
    }
    // Reached only by a value cast from an integer that names no case, such as 7; the result is
    // then empty.
    return {};
}

}  // namespace vivacore
