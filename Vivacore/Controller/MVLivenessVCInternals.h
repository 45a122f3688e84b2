#pragma once

// Not for hosts: the key to the screen's constructor, for the screen's own tests, which put a double
// of the engine under the screen and bypass make()'s checks of the bundle.

#include "Vivacore/Controller/MVLivenessVC.h"

namespace vivacore {

struct MVLivenessVCInternals {
    static MVLivenessVC::PassKey passKey() { return {}; }
};

}  // namespace vivacore
